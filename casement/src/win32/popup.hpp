#pragma once
// Pop-ups of a page (window.open, a link to a new window) in windows of the shell's own: a
// plain top-level window of the class `casement-popup`, with no label and no menu, never in
// the core's window list, titled by its page, sized and placed by the request's window
// features. Its web view is made in the opener's environment and handed to the engine as the
// request's new window (so window.opener works), with the shell's settings, request filters,
// bridge script and document tracking. Its bridge calls reach the core without labels and are
// refused as any other window's that the grant does not name.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform.hpp"
#include "win32/display.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

// Registers a window class of the shell's own with an arrow cursor and the system's window
// background (the pop-ups' windows, the page notice). False when it could not.
bool register_plain_class(const wchar_t* name, WNDPROC procedure);

// The settings every web view of the shell's gets, the main window's and the pop-ups' alike.
Result<void> apply_settings(wv2::ICoreWebView2* webview, const platform::WebviewSpec& desc);

inline constexpr const wchar_t* kPopupWindowClass = L"casement-popup";

class Popups {
 public:
  // `desc`: the web view the main window shows; pop-ups take its settings and bridge, not its
  // labels. `is_shell_address`: whether an address is at one of the shell's own hosts, in any
  // form.
  Popups(const platform::WebviewSpec& desc, platform::Host& host,
         std::function<bool(std::string_view)> is_shell_address);
  // Closes every pop-up: none outlives the window whose page (or pop-up) opened it.
  ~Popups();
  Popups(const Popups&) = delete;
  Popups& operator=(const Popups&) = delete;

  // A web view's NewWindowRequested: `opener` is the window of the requesting web view (the
  // main window or a pop-up), `environment` the environment it was made in.
  HRESULT on_new_window(HWND opener, wv2::ICoreWebView2Environment* environment,
                        wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  void close_all();
  std::size_t count() const { return popups_.size(); }

  // Whether a pop-up may open at `address` at all: pages on the web (http, https, and blob:
  // addresses of theirs) and about:blank; never the shell's own hosts or anything else.
  bool may_open(std::string_view address) const;

 private:
  struct Popup;
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void gone(std::uint64_t id);

  platform::WebviewSpec desc_;
  platform::Host* host_ = nullptr;
  std::function<bool(std::string_view)> is_shell_address_;
  DisplayApi display_;
  std::map<std::uint64_t, std::unique_ptr<Popup>> popups_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace casement::win32
