#pragma once
// The web view as the Win32 window sees it. The window owns one WebviewHost, creates it
// when the core asks for the window's web view, and drives it from its window procedure;
// the engine-specific work (WebView2 environment, controller, script bridge transport)
// lives behind this interface in its own file.
//
// Contract, for every implementation:
// - Every call comes on the event-loop thread, the thread that created the window. The
//   implementation calls the Host there too, and only there.
// - create() is called once, after the runtime check passed, with the window's HWND as
//   parent. It returns an error for every failure it knows before returning (the core
//   then ends start-up with it); the engine may finish its set-up asynchronously later,
//   in which case the implementation keeps the calls below until it can apply them.
//   It navigates to desc.url, adds the bridge script (desc.bridge_script with its config and
//   a carrier that holds desc.invoke_key) to every document before the page's
//   own scripts, carries bridge calls (web messages from the documents the engine names,
//   requests for desc.bridge_address) to Host::on_bridge_call (with site.window_label and
//   desc.label as the labels, and the caller's origin as the engine reports it), answers
//   every request for the shell's own addresses itself, and honours the remaining
//   WebviewSpec fields.
// - Key combinations the engine reports before handling them itself (accelerator keys)
//   are offered to site.accelerator first. It answers true when a menu item of the window
//   took the key; the implementation then marks the key handled. It answers false for the
//   predefined edit items (Undo, Redo, Cut, Copy, Paste, Select All) and for keys no item
//   has: the engine then does its own editing command, once.
// - resize() gives the area of the window's client area the web view fills, in physical
//   pixels relative to the client area; it is called after create() and on every size or
//   DPI change. bounds() answers the area last applied.
// - focus() moves the keyboard focus into the web content; called when the window opens
//   with focus and whenever the window itself receives the focus.
// - evaluate() runs a script in the top document; results are not reported. A script is
//   never lost to a document that is going away: one sent while the host's own navigation is
//   starting waits for the new document.
// - parent_moved() is called whenever the window moves (WM_MOVE, WM_MOVING).
// - Once the page has been opened, an end of the page's process that nothing asked for is
//   reported to Host::on_page_ended (never on_webview_failed, which ends start-up), and the
//   answer carried out: the page loaded again, or the notice shown over the web view's area
//   until the page loads again. A failure to make the web view anew counts as such an end.
// - The window destroys its WebviewHost while handling WM_DESTROY, so the parent HWND is
//   still valid in the destructor, which must release every engine object.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "casement/result.hpp"
#include "platform.hpp"

namespace casement::win32 {

// What the window offers its web view.
struct WebviewSite {
  std::string window_label;
  platform::WindowId window = 0;  // the window's id, as the host knows it
  // A key message (WM_KEYDOWN or WM_SYSKEYDOWN, wParam the virtual key, lParam as the
  // engine reports it) that the engine is about to handle; true when a menu item took it.
  std::function<bool(UINT message, WPARAM key, LPARAM flags)> accelerator;
  // The page has an element in full screen (true), or none any more (false).
  std::function<void(bool)> fullscreen;
};

class WebviewHost {
 public:
  virtual ~WebviewHost() = default;
  virtual Result<void> create(HWND parent, const platform::WebviewSpec& desc, platform::Host& host,
                              const WebviewSite& site) = 0;
  virtual void resize(RECT bounds) = 0;
  virtual void focus() = 0;
  virtual void evaluate(const std::string& script) = 0;
  // Hands a payload to a page callback of one document (Platform::deliver); dropped unless
  // that document is the one the web view shows. Without a bridge nothing is delivered.
  virtual void deliver(const platform::DocumentId& document, std::uint32_t callback,
                       const std::string& payload) {
    (void)document, (void)callback, (void)payload;
  }
  // The window moved on the screen: the engine places the page's pop-ups from its position.
  virtual void parent_moved() {}
  // Opens the developer tools; whether the web view may have them is the core's decision.
  virtual Result<void> toggle_devtools() = 0;
  virtual RECT bounds() const = 0;
};

using WebviewHostFactory = std::function<Result<std::unique_ptr<WebviewHost>>()>;

// The web view the program is built with (WebView2). Called after the runtime check
// succeeded, once per web view.
Result<std::unique_ptr<WebviewHost>> make_webview_host();

}  // namespace casement::win32
