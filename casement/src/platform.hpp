#pragma once
// The one narrow interface a backend implements. The core decides everything (access,
// menus, lifecycle); a backend only turns these calls into native windows, web views
// and menus, and reports what the user and the engine did.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "casement/config.hpp"
#include "casement/context.hpp"
#include "casement/menu.hpp"
#include "casement/result.hpp"

namespace casement::platform {

using WindowId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

struct WindowSpec {
  const WindowConfig* config = nullptr;
  const Icon* icon = nullptr;  // the default window icon, when there is one
};

struct WebviewSpec {
  std::string label;
  std::string url;
  // Empty: the engine's own default profile folder.
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::filesystem::path> cache_directory;
  // The page side of the bridge, which the backend adds to every document of every frame
  // before the page's own scripts: `bridge_script` runs in the page's world as the body of
  // `function (config, carrier)`, given `bridge_config` (a JSON object, nothing secret in
  // it) and the carrier the backend makes for its engine. The carrier holds
  // `invoke_key`, the run's bridge key, where the page cannot reach it if the engine allows
  // (transport/page_script.hpp composes the scripts).
  std::string bridge_script;
  std::string bridge_config;
  std::string invoke_key;
  // The custom scheme (Linux) or host prefix (Windows, `<scheme>.localhost`) that
  // carries bridge calls to the backend's transport.
  std::string ipc_scheme;
  // The shell's own content scheme (Linux: `casement://localhost`; Windows:
  // `casement.localhost` under http and https), which serves no content in this shell: the
  // backend answers every request for it itself, never the network.
  std::string content_scheme;
  // The bridge's own address on this backend (`ipc://localhost/`,
  // `http://ipc.localhost/`): a call's command key, percent-encoded, follows it.
  std::string bridge_address;
  // The largest argument payload the core accepts; a transport reads no further.
  std::size_t max_payload_bytes = 0;
  // The window's engine settings as configured; a backend whose engine takes neither
  // leaves them be.
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  bool focus = true;
  bool drag_drop = false;
  bool zoom_hotkeys = false;
  bool devtools = false;
  bool incognito = false;
  bool javascript = true;
};

enum class WindowTheme { Light, Dark };

// What a window and its web view really are now, as the windowing system reports it.
struct WindowState {
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;  // the web view's area: the menu bar is not counted
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool enabled = true;
  WindowTheme theme = WindowTheme::Light;
  std::string title;
};

struct WebviewState {
  PhysicalPosition position;  // relative to the window's client area
  PhysicalSize size;
};

// A key combination as the menu shows and registers it.
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // "Z", "F5", ...
  bool operator==(const Accelerator&) const = default;
};

enum class NativeItemKind { Submenu, Normal, Check, Icon, Predefined, Separator };

// A snapshot of one menu, already laid out for display. Texts use `&` before the
// mnemonic letter and `&&` for a literal ampersand; the backend converts the notation.
struct NativeMenuItem {
  MenuId id = 0;
  NativeItemKind kind = NativeItemKind::Normal;
  PredefinedKind predefined = PredefinedKind::Separator;
  // The Control+letter a predefined edit item sends to the focused content when chosen
  // (its whole work), or 0: the core decides it, the backend only delivers it.
  char keystroke = 0;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<Icon> icon;
  std::vector<NativeMenuItem> children;
};

struct NativeMenu {
  std::vector<NativeMenuItem> items;
};

// How a call reached the backend: a request to the bridge's own address, or a message
// through the engine's script-message channel.
enum class BridgeTransport { CustomScheme, Message };

// What the call's argument bytes are: JSON text, or raw bytes handed to the command as
// they are.
enum class PayloadKind { Json, Bytes };

// One document as the engine knows it: what one frame shows from one load (a navigation, a
// reload, a frame's new page, a pop-up's page each make a new document; a document written
// into a frame's first about:blank stays the same one, and so does a page the engine brings
// back from its page cache). The backend mints the token on the engine side, where page
// scripts can neither read nor write it, from at least 128 bits of the operating system's
// random source, as text (no more than 64 characters, letters, digits, '-' and '_'), and
// never mints the same token twice in a run. The core compares tokens as whole texts and
// keeps nothing of a document beyond its token. An empty token is a document the backend
// cannot tell: nothing is ever addressed to it (no deliveries, no channel data), and calls
// from it are judged as every call is.
struct DocumentId {
  std::string token;
  bool empty() const { return token.empty(); }
  auto operator<=>(const DocumentId&) const = default;
};

// One bridge call, whatever transport carried it. The backend fills it from what the
// engine reported; nothing here comes from the transport's own wire format.
struct BridgeCall {
  BridgeTransport transport = BridgeTransport::CustomScheme;
  std::string command;  // the command key, e.g. "plugin:app|version"
  std::string payload;  // the arguments
  PayloadKind payload_kind = PayloadKind::Json;
  std::string invoke_key;  // the bridge key the call carried
  // The calling document's origin (or address) as the engine reported it for the calling
  // frame: "null" for an opaque origin, empty when the engine reported none. Never a value
  // that page scripts can write.
  std::string caller;
  // The calling web view and the window that holds it; empty for a web view that is not
  // one of the shell's (a pop-up the engine opened on its own).
  std::string webview_label;
  std::string window_label;
  // The calling document, as the engine reported it for the calling frame (see DocumentId),
  // and whether that document is its web view's top-level document.
  DocumentId document{};
  bool top_document = false;
  // Set when the transport could not read the call (its command, kind or payload): the text
  // is the rejection the call gets, once its bridge key has been found right.
  std::string unreadable{};
};

struct BridgeAnswer {
  enum class Kind {
    Json,      // body is the command's result as JSON text
    Bytes,     // body is the command's result as raw bytes
    Rejected,  // body is the rejection text
    Dropped,   // no answer at all: the transport closes the call without one
  };
  Kind kind = Kind::Json;
  std::string body;
};

// Why the process behind a page ended when nothing asked it to (an end asked for through the
// engine's own interface is never reported).
enum class PageEndReason {
  Crashed,      // it crashed, or something outside killed it
  OutOfMemory,  // it went over its memory limit, or the system took it for memory
  EngineGone,   // the engine's own process went, and the web view with it: loading the page
                // again means a new web view, which the backend makes as it made the first
};

// The page of a web view whose process ended.
struct PageEnd {
  WindowId window = 0;      // the shell's window the web view is in; 0 for a pop-up's view
  std::uint64_t popup = 0;  // for a pop-up's view, the backend's number for it; else 0
  PageEndReason reason = PageEndReason::Crashed;
};

// What the backend does about a page's end: load the page again, or show the notice over the
// web view (in place of the dead page, which answers nothing) until the page loads again. The
// notice's texts come with every answer, so that a backend whose reload cannot even begin
// shows them instead; its button loads the page again as a reload does.
struct PageEndAnswer {
  enum class Action { Reload, Notice };
  Action action = Action::Reload;
  std::string heading;       // what happened, in a few words
  std::string text;          // why the page was not loaded again
  std::string reload_label;  // the notice's one button
};

// Implemented by the core; the backend calls it from its event loop thread.
class Host {
 public:
  virtual ~Host() = default;
  virtual void on_ready() = 0;
  // A window went by other means than destroy_window (the user closed it): never for a
  // window the core destroyed itself.
  virtual void on_window_destroyed(WindowId window) = 0;
  virtual void on_menu_item_chosen(WindowId window, MenuId item) = 0;
  // The backend sends the answer to the calling document only: an answer whose document has
  // gone (navigated, reloaded, closed) or is no longer the one its frame shows is dropped.
  virtual BridgeAnswer on_bridge_call(BridgeCall call) = 0;
  // A document the backend reported in a call has ended: it will never call or be shown
  // again, and whatever the core keeps for it may go. Reported at most once per document,
  // possibly some time after it stopped being shown; a document the engine keeps in its page
  // cache has not ended. Documents of a destroyed window need no report.
  virtual void on_document_ended(const DocumentId& document) { (void)document; }
  // Whether a caller (an origin as BridgeCall::caller holds it, as the engine reported it)
  // counts as local: a backend whose carriers live in the page's world hands the run's key
  // only to documents of local origin.
  virtual bool is_local_origin(const std::string& caller) const {
    (void)caller;
    return false;
  }
  // A web view whose engine failed after creation had returned (an asynchronous
  // environment or controller failure): start-up fails as if creation had.
  virtual void on_webview_failed(const std::string& message) { (void)message; }
  // The process behind a page ended unexpectedly (after the web view's start: a failure while
  // it is first made is on_webview_failed's). The backend carries out the answer; a host that
  // keeps no rule of its own (a test's) has every page loaded again.
  virtual PageEndAnswer on_page_ended(const PageEnd& end) {
    (void)end;
    return {};
  }
};

// How the backend's engine reaches a custom scheme: as `<scheme>://localhost/` or, on
// engines that only intercept http(s), as `http://<scheme>.localhost/`.
enum class SchemeForm { OwnScheme, HttpLocalhost };

// The window settings whose effect not every backend produces. A backend names those it
// honours; for any other that a window's configuration asks for, the core writes one
// diagnostic line at start (core/capabilities.cpp says when a setting asks for an effect).
// Every setting of WindowConfig not listed here is honoured by every backend.
enum class WindowSetting {
  Fullscreen,
  AlwaysOnBottom,
  VisibleOnAllWorkspaces,
  Transparent,
  ContentProtected,
  Shadow,
  Theme,
  BackgroundColor,
  WindowEffects,
  TitleBarStyle,
  HiddenTitle,
  PreventOverflow,
  WindowClassname,
  Parent,
  DragDropEnabled,
  UserAgent,
  ProxyUrl,
  AdditionalBrowserArgs,
  BrowserExtensionsEnabled,
  UseHttpsScheme,
  BackgroundThrottling,
  DataDirectory,
  DataStoreIdentifier,
  ScrollBarStyle,
  AllowLinkPreview,
  GeneralAutofillEnabled,
  LimitNavigationsToAppBoundDomains,
  // A web view whose data ends with the run (`incognito`). A backend that cannot make one
  // refuses to make the web view rather than keep the data.
  Incognito,
  // Developer tools (`devtools`) that the toggle closes as well as opens.
  DevtoolsClose,
  // Settings of other systems' windows (macOS, mobile), honoured by no backend here.
  OtherSystems,
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual SchemeForm scheme_form() const = 0;
  // The settings of WindowSetting this backend honours.
  virtual std::span<const WindowSetting> honoured_settings() const = 0;

  // Runs the event loop on the calling thread. Calls host.on_ready() once, when the
  // loop is ready; returns after quit().
  virtual void run(Host& host) = 0;
  virtual void quit() = 0;

  virtual Result<WindowId> create_window(const WindowSpec& desc) = 0;
  virtual Result<void> create_webview(WindowId window, const WebviewSpec& desc) = 0;
  // Destroys the window now; the host hears nothing back of it. Any later call naming it
  // is an error, never a crash.
  virtual void destroy_window(WindowId window) = 0;

  // nullptr takes the window's menu bar away.
  virtual void set_menu(WindowId window, const NativeMenu* menu) = 0;
  // A context menu at a position in the window's client area, or at the cursor.
  virtual Result<void> popup_menu(WindowId window, const NativeMenu& menu,
                                  std::optional<PhysicalPosition> at) = 0;
  // Synthesises Control+letter to the window's focused widget.
  virtual void send_key_combo(WindowId window, char letter) = 0;
  // Runs script in the top document of the window's web view.
  virtual void evaluate_script(WindowId window, const std::string& script) = 0;
  // Hands `payload` (JSON text) to the page callback `callback` of `document` in the window's
  // web view (`__CASEMENT_INTERNALS__.runCallback(callback, payload)` in the page's world of
  // that document, in whatever frame it is). Dropped, without a word, when that document has
  // gone or its frame shows another one now: nothing meant for one document ever reaches
  // another. Deliveries to one document arrive in the order they were made.
  virtual void deliver(WindowId window, const DocumentId& document, std::uint32_t callback,
                       const std::string& payload) = 0;

  virtual Result<WindowState> window_state(WindowId window) = 0;
  virtual Result<WebviewState> webview_state(WindowId window) = 0;
  // Maximizes the window, or restores it when maximized; whether it may is the core's decision.
  virtual Result<void> toggle_maximize(WindowId window) = 0;
  virtual Result<void> toggle_devtools(WindowId window) = 0;

  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<Monitor> window_monitor(WindowId window) = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
};

// Supplied by the backend library the program links.
Result<std::unique_ptr<Platform>> make_platform(const Context& context);

}  // namespace casement::platform
