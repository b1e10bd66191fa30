#pragma once
// The Win32 backend: native windows with a menu bar and keyboard accelerators, one web
// view per window behind WebviewHost, and the WebView2 runtime check. Everything it owns
// lives in Win32Platform and its Window records; the window procedure finds its record
// through GWLP_USERDATA.
//
// What it implements ([x]) and what not ([ ]):
//   [x] the whole platform interface (platform.hpp)
//   [x] of platform::WindowSetting: ProxyUrl and AdditionalBrowserArgs (in the engine's
//       browser arguments)
//   [ ] of platform::WindowSetting: Incognito (our declarations have no in-private
//       controller: the web view is not made rather than made with a lasting profile),
//       DevtoolsClose (the developer tools only open: WebView2 offers no call that closes
//       them), Fullscreen (the window setting; a page's element in full screen is
//       fullscreen.cpp's), AlwaysOnBottom, VisibleOnAllWorkspaces and every other one
//   [x] both bridge transports; the runtime search without Microsoft's loader
//   [x] a page's element in full screen (fullscreen.cpp)
//   [x] the shell's own prompt for notifications, other permissions left to the engine
//       (permissions.cpp)
//   [x] no top-level file: navigation the shell did not ask for
//   [x] the retries of a main page that could not reach its server (reconnect.cpp)
//   [x] a page's pop-ups in windows of ours with the shell's filters and bridge (popup.cpp);
//       they refuse file: navigations themselves
//   [ ] in a pop-up: a label, a menu, accelerators, the shell's permission prompts, retries
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.hpp"
#include "win32/display.hpp"
#include "win32/handles.hpp"
#include "win32/webview_host.hpp"

namespace casement::win32 {

inline constexpr const wchar_t* kWindowClass = L"casement-window";
// Carried in dwExtraInfo of every key event the backend synthesises, so that the event
// loop can tell them from keys the user typed.
inline constexpr ULONG_PTR kSynthesizedKeyTag = 0x43534D4B;

using SendInputFunction = UINT(WINAPI*)(UINT count, LPINPUT inputs, int size);

struct MenuCommand {
  MenuId item = 0;
  // One of the predefined edit items: its action is the key combination itself.
  bool edit_item = false;
  bool enabled = true;
};

// A native menu made from a snapshot, with the command numbers WM_COMMAND reports and
// the accelerator entries of its items.
struct BuiltMenu {
  std::vector<UniqueBitmap> bitmaps;  // item images; freed after the menu that shows them
  UniqueMenu handle;
  std::vector<MenuCommand> commands;  // command number kFirstCommand + index
  std::vector<ACCEL> accelerators;

  static constexpr UINT kFirstCommand = 1;
  const MenuCommand* command(UINT number) const;
  // The accelerator entry for a virtual key with these modifiers (FCONTROL, FSHIFT, FALT).
  const ACCEL* accelerator(WORD key, BYTE modifiers) const;
};

// `bar`: a menu bar (CreateMenu), else a popup menu (CreatePopupMenu).
Result<BuiltMenu> build_menu(const platform::NativeMenu& menu, bool bar);
// The virtual key an accelerator names; nothing for keys that have none.
std::optional<WORD> virtual_key(const platform::Accelerator& accelerator);

// A 32-bit icon with alpha from RGBA rows.
Result<UniqueIcon> make_icon(const Icon& icon);

class Win32Platform;

struct Window {
  Win32Platform* backend = nullptr;
  platform::WindowId id = 0;
  WindowConfig config;
  UniqueWindow hwnd;
  UniqueIcon small_icon;
  std::optional<BuiltMenu> menu;
  UniqueAccelerators accelerators;
  std::unique_ptr<WebviewHost> webview;
  bool destroyed_by_shell = false;  // the core asked for it: nothing to report
  bool initial_placement = true;    // still where the shell put it; re-centred on menu change
  bool show_pending = false;        // shown once the loop's ready step is done
  // A context menu a bridge call asked for, shown once that call has been answered: its
  // modal loop must not run inside the engine's event handler.
  std::optional<BuiltMenu> pending_popup;
  POINT popup_at{};
  // The window's menus are open from the keyboard: the focus is on the window itself until
  // they close, so that the menu's keys come to this thread.
  bool menu_from_keyboard = false;
  // While an element of the page is in full screen: how the window was before, to be given
  // back exactly (fullscreen.cpp).
  struct Windowed {
    WINDOWPLACEMENT placement{};
    RECT rect{};
    LONG style = 0;
    LONG ex_style = 0;
    bool maximized = false;
  };
  std::optional<Windowed> fullscreen;
};

// The backend's own messages, each with a number of its own.
enum PrivateMessage : UINT {
  // Posted to the loop's own thread: the loop runs, so the core may start.
  kReadyMessage = WM_APP + 1,
  // Posted to a window to show its pending context menu.
  kShowPopupMessage,
  // Posted to a window to open its menus from a key the engine reported (lParam: the
  // character WM_SYSCOMMAND's SC_KEYMENU takes).
  kMenuKeyMessage,
};

class Win32Platform : public platform::Platform {
 public:
  // Sets the process up for the backend: DPI awareness, COM, the fixed-runtime folder,
  // the window class.
  static Result<std::unique_ptr<Win32Platform>> create(const Context& context);
  ~Win32Platform() override;

  platform::SchemeForm scheme_form() const override { return platform::SchemeForm::HttpLocalhost; }
  std::span<const platform::WindowSetting> honoured_settings() const override;
  void run(platform::Host& host) override;
  void quit() override;
  Result<platform::WindowId> create_window(const platform::WindowSpec& desc) override;
  Result<void> create_webview(platform::WindowId window,
                              const platform::WebviewSpec& desc) override;
  void destroy_window(platform::WindowId window) override;
  void set_menu(platform::WindowId window, const platform::NativeMenu* menu) override;
  Result<void> popup_menu(platform::WindowId window, const platform::NativeMenu& menu,
                          std::optional<platform::PhysicalPosition> at) override;
  void send_key_combo(platform::WindowId window, char letter) override;
  void evaluate_script(platform::WindowId window, const std::string& script) override;
  void deliver(platform::WindowId window, const platform::DocumentId& document,
               std::uint32_t callback, const std::string& payload) override;
  Result<platform::WindowState> window_state(platform::WindowId window) override;
  Result<platform::WebviewState> webview_state(platform::WindowId window) override;
  Result<void> toggle_maximize(platform::WindowId window) override;
  Result<void> toggle_devtools(platform::WindowId window) override;
  std::vector<platform::Monitor> monitors() override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::Monitor> window_monitor(platform::WindowId window) override;
  Result<platform::PhysicalPosition> cursor_position() override;

  // Seams for tests: the system input call, the web view, and the runtime check with its
  // dialog.
  void set_send_input(SendInputFunction send_input) { send_input_ = send_input; }
  void set_webview_host_factory(WebviewHostFactory factory) {
    webview_factory_ = std::move(factory);
  }
  // `available` answers true when there is a runtime, false when there is none (then
  // `report_missing` tells the user), or an error when the search failed otherwise.
  void set_runtime_check(std::function<Result<bool>()> available,
                         std::function<void()> report_missing) {
    runtime_available_ = std::move(available);
    report_missing_runtime_ = std::move(report_missing);
  }

  HWND window_handle(platform::WindowId window) const;
  HACCEL accelerator_table(platform::WindowId window) const;
  // The event loop's accelerator rule for one retrieved message; true when the message
  // became a menu command and must not be dispatched.
  bool translate_accelerator(MSG& msg);

 private:
  Win32Platform() = default;
  friend LRESULT CALLBACK window_procedure(HWND, UINT, WPARAM, LPARAM);

  Window* find(platform::WindowId id) const;
  Window* find(HWND hwnd) const;
  LRESULT handle_message(Window& window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_ready_message();
  void show(Window& window);
  void place(Window& window);
  void keep_client_size(Window& window, SIZE client);
  void show_pending_popup(Window& window);
  // The page's element in full screen (true) fills the window's monitor without frame or menu
  // bar; false gives the window back as it was (fullscreen.cpp).
  void set_fullscreen(Window& window, bool on);
  void open_menu_from_keyboard(Window& window, LPARAM character);
  SIZE frame_extra(const Window& window) const;
  DWORD style(const Window& window) const;
  bool engine_accelerator(platform::WindowId id, UINT message, WPARAM key, LPARAM flags);
  bool apply_accelerators(Window& window, MSG& msg, bool in_content);

  DisplayApi display_;
  ComApartment com_;
  ATOM window_class_ = 0;
  platform::Host* host_ = nullptr;
  bool ready_done_ = false;
  std::map<platform::WindowId, std::unique_ptr<Window>> windows_;
  platform::WindowId next_id_ = 1;
  SendInputFunction send_input_ = ::SendInput;
  WebviewHostFactory webview_factory_ = make_webview_host;
  std::function<Result<bool>()> runtime_available_;
  std::function<void()> report_missing_runtime_;
};

}  // namespace casement::win32
