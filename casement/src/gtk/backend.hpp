#pragma once
// The Linux backend: GTK 3 windows, WebKitGTK web views, GTK menus. Everything it owns
// lives in one GtkPlatform object; no state sits in globals.
//
// What it implements ([x]) and what not ([ ]):
//   [x] the whole platform interface (platform.hpp)
//   [x] of platform::WindowSetting: Fullscreen, AlwaysOnBottom, VisibleOnAllWorkspaces,
//       Incognito (an ephemeral profile), DevtoolsClose (the toggle opens and closes)
//   [ ] of platform::WindowSetting: ProxyUrl and AdditionalBrowserArgs (WebKitGTK has no
//       browser arguments), and every other one
//   [x] both bridge transports; documents named by the web process extension, their ends
//       reported when the collector takes them
//   [x] what the engine gives no page by default: pop-up windows (popup.cpp), downloads
//       (download.cpp), the browser's keys and a page whose web process ended (view.cpp)
//   [x] find in page (find_bar.cpp), spell checking in the user's languages (spelling.cpp)
//   [x] the mouse's back and forward buttons, a link's address on hover (pointer.cpp)
//   [x] the shell's page for a refused certificate, with no way past it (tls_page.cpp,
//       error_page.cpp)
//   [x] links to other programs asked about and handed to the desktop (links.cpp)
//   [x] permission prompts with answers kept per origin (permissions.cpp, site_choices.cpp)
//   [x] notifications' clicks bringing the window forward (notifications.cpp)
//   [x] WebRTC (where the engine was built with it: Debian 12's was not), media capture and
//       media source
//   [ ] screen sharing (getDisplayMedia): refused
//   [x] files dropped from other programs, given to the page as a link (drops.cpp); no load
//       of a file the page did not make
//   [x] an element in full screen alone on its monitor (fullscreen.cpp)
//   [x] an unreachable main page: the shell's page, tried again (reconnect.cpp)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gtk/download.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/popup.hpp"
#include "platform.hpp"
#include "transport/custom_scheme.hpp"

namespace casement::gtk {

struct ViewFrame;

using platform::WindowId;

struct NativeWindow {
  WindowId id = 0;
  WindowConfig config;  // the settings it was made from
  std::string webview_label;
  transport::SchemeEndpoint endpoint;  // the bridge's address and payload limit
  GObjectPtr<GtkWindow> window;
  GObjectPtr<GtkBox> layout;  // the menu bar above the web view
  GObjectPtr<GtkWidget> menu_bar;
  GObjectPtr<GtkAccelGroup> accelerators;  // the menu bar's, replaced with it
  GObjectPtr<WebKitWebView> webview;
  GObjectPtr<GtkMenu> popup;  // the context menu on screen, if any
  gulong key_handler = 0;
  bool devtools = false;
  bool zoom_hotkeys = false;
  bool focus_webview = true;
  bool presented = false;
  bool destroyed_by_core = false;
};

class GtkPlatform final : public platform::Platform {
 public:
  // Fails when GTK cannot open a display.
  static Result<std::unique_ptr<GtkPlatform>> create(const Context& context);
  ~GtkPlatform() override;

  platform::SchemeForm scheme_form() const override { return platform::SchemeForm::OwnScheme; }
  std::span<const platform::WindowSetting> honoured_settings() const override;
  void run(platform::Host& host) override;
  void quit() override;

  Result<WindowId> create_window(const platform::WindowSpec& desc) override;
  Result<void> create_webview(WindowId window, const platform::WebviewSpec& desc) override;
  void destroy_window(WindowId window) override;

  void set_menu(WindowId window, const platform::NativeMenu* menu) override;
  Result<void> popup_menu(WindowId window, const platform::NativeMenu& menu,
                          std::optional<platform::PhysicalPosition> at) override;
  void send_key_combo(WindowId window, char letter) override;
  void evaluate_script(WindowId window, const std::string& script) override;
  void deliver(WindowId window, const platform::DocumentId& document, std::uint32_t callback,
               const std::string& payload) override;
  // The bridge's web process extension says a document of one of the views has ended.
  void document_ended(const char* document);

  Result<platform::WindowState> window_state(WindowId window) override;
  Result<platform::WebviewState> webview_state(WindowId window) override;
  Result<void> toggle_maximize(WindowId window) override;
  Result<void> toggle_devtools(WindowId window) override;

  std::vector<platform::Monitor> monitors() override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::Monitor> window_monitor(WindowId window) override;
  Result<platform::PhysicalPosition> cursor_position() override;

  // Called from GTK signal handlers.
  void window_destroyed(WindowId window);
  void menu_item_activated(WindowId window, MenuId item);
  void popup_closed(WindowId window, GtkMenu* menu);
  void answer_ipc(WebKitURISchemeRequest* request);
  // Message calls from the bridge's web process extension, for a page of `view`, whose
  // frame is `frame`.
  void answer_calls(WebKitWebView* view, const ViewFrame& frame, WebKitUserMessage* message);
  // A page of `view` whose web process ended unexpectedly: the core decides what follows,
  // and it is done here (gtk/view.cpp).
  void page_ended(WebKitWebView* view, platform::PageEndReason reason);
  // The window's key press, in the order that gives the focused widget the key first.
  bool key_pressed(WindowId window, GdkEventKey* event);

  NativeWindow* find(WindowId window);

  // Who a bridge call from `view` comes from: the labels it reaches the core with (its
  // shell window's, or none for a pop-up's page) and the bridge it may reach. Nothing for
  // a view that is not ours.
  struct Caller {
    std::string window;
    std::string webview;
    transport::SchemeEndpoint endpoint;
  };
  std::optional<Caller> caller_of(WebKitWebView* view);
  // The labels the page side of the view reports, as JSON: its window's, or none.
  std::string labels_of(WebKitWebView* view);
  // The first shell window's web view, where notices go when their own window closes.
  WebKitWebView* main_view();
  // The scripts and handlers of a view's user content. Every view gets a manager of its
  // own, made here: a view opened by a page as well, so that what a script sends through
  // it is attributed to the view it came from.
  GObjectPtr<WebKitUserContentManager> make_content_manager(const platform::WebviewSpec& desc);
  Popups& popups() { return popups_; }
  Downloads& downloads() { return downloads_; }

  // Work for the event loop, run from an idle callback in the order posted.
  void post(std::function<void()> task);

  GtkPlatform() = default;  // create() is the way in: it starts GTK first

 private:
  static gboolean run_posted(gpointer self);

  // Runs `task` once the window has the keyboard focus back from a menu that held it,
  // or after a short wait when it does not come back.
  void when_focused(WindowId window, std::function<void()> task);
  static gboolean run_focus_waits(gpointer self);

  void present(WindowId window);
  WebKitWebContext* context_for(const platform::WebviewSpec& desc);
  void connect_key_handler(NativeWindow& w);
  int menu_bar_height(NativeWindow& w);
  void apply_max_size(NativeWindow& w);

  platform::Host* host_ = nullptr;
  CPtr<GMainLoop, g_main_loop_unref> loop_;
  bool quit_requested_ = false;
  std::deque<std::function<void()>> tasks_;
  guint tasks_source_ = 0;
  struct FocusWait {
    WindowId window;
    gint64 deadline;  // monotonic microseconds
    std::function<void()> task;
  };
  std::vector<FocusWait> focus_waits_;
  guint focus_source_ = 0;
  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  // One web context per profile folder; "" is the engine's default profile and
  // "\x01ephemeral" a private one.
  std::map<std::string, GObjectPtr<WebKitWebContext>> contexts_;
  WindowId next_id_ = 1;
  // Declared last: they go first, while the windows and profiles they refer to are there;
  // pop-ups before downloads, whose notices they hand over when they close.
  Downloads downloads_{*this};
  Popups popups_{*this};
};

// Takes the message calls that the bridge's web process extension sends for the view's
// pages.
void watch_bridge_messages(WebKitWebView* view);

// Sizes: GTK counts logical pixels, the platform interface physical ones.
int logical(double size);
std::uint32_t physical(int logical_size, int scale);
// The monitor a window opens on when nothing places it: the primary one, else the first.
GdkMonitor* home_monitor(GdkDisplay* display);

// Menu text in `&` notation ("Cu&t", "&&") in GTK's `_` notation ("Cu_t", "&"); a literal
// underscore is doubled so that GTK shows it.
std::string gtk_mnemonic_text(std::string_view text);

// The GDK key value and modifiers of a menu accelerator; nothing for a key GTK lacks.
struct GtkAccelerator {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};
std::optional<GtkAccelerator> gtk_accelerator(const platform::Accelerator& accelerator);

}  // namespace casement::gtk
