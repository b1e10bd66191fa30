// GTK: a step later is a GLib timeout; menus are found among the window's widgets and chosen
// by activating the item, as a click does; the page comes from a real HTTP server on the
// loopback interface, run by this process on threads of its own, and the page itself
// (a real engine running the suite's bridge script) is the witness of what reached it.
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "contract.hpp"
#include "gtk/backend.hpp"
#include "gtk/view.hpp"

namespace contract {
namespace {

// Every contract function in this file assumes the platform it is given is the GTK one; the cast
// does not check this.
casement::gtk::GtkPlatform& gtk(platform::Platform& platform) {
  return static_cast<casement::gtk::GtkPlatform&>(platform);
}

// The item's label text (mnemonic marks gone) and accelerator as shown.
ShownItem shown(GtkMenuItem* item) {
  ShownItem s;
  // A plain item's child is its label; an item with an icon holds a box instead, and the loop
  // below picks the last label inside that box.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  GtkWidget* label = child;
  if (child && GTK_IS_BOX(child)) {  // an icon item: the label follows the image
    GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* p = parts; p; p = p->next)
      if (GTK_IS_LABEL(p->data)) label = GTK_WIDGET(p->data);
    g_list_free(parts);
  }
  // gtk_label_get_text gives the text as displayed, without mnemonic underscores, so "_File" is
  // read as "File".
  if (label && GTK_IS_LABEL(label)) s.text = gtk_label_get_text(GTK_LABEL(label));
  // Only an accelerator label carries a key; a key of 0 means none is set, and the accelerator
  // then stays empty.
  if (label && GTK_IS_ACCEL_LABEL(label)) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    if (key) {
      // Modifiers are written in a fixed order (Ctrl, Shift, Alt) and the key is upper-cased
      // first, so Control with h reads "Ctrl+H".
      if (mods & GDK_CONTROL_MASK) s.accelerator += "Ctrl+";
      if (mods & GDK_SHIFT_MASK) s.accelerator += "Shift+";
      if (mods & GDK_MOD1_MASK) s.accelerator += "Alt+";
      gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(key));
      char text[8] = {};
      if (c) g_unichar_to_utf8(c, text);
      // A key with no printable character falls back to its keyval name, for example "F5".
      s.accelerator += c ? text : gdk_keyval_name(key);
    }
  }
  // Only the item's own sensitivity is read; a parent made insensitive is not seen here.
  s.enabled = gtk_widget_get_sensitive(GTK_WIDGET(item));
  return s;
}

// Separators are dropped, so the result holds only items a user could pick; the list GTK returns
// is freed here, but its widgets are not owned by it.
std::vector<GtkMenuItem*> items_of(GtkWidget* shell) {
  std::vector<GtkMenuItem*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_MENU_ITEM(c->data) && !GTK_IS_SEPARATOR_MENU_ITEM(c->data))
      out.push_back(GTK_MENU_ITEM(c->data));
  g_list_free(children);
  return out;
}

std::vector<ShownItem> shown_items(GtkWidget* shell) {
  std::vector<ShownItem> out;
  for (GtkMenuItem* item : items_of(shell)) {
    ShownItem s = shown(item);
    // Submenus are read recursively, so the result mirrors the whole menu tree.
    if (GtkWidget* sub = gtk_menu_item_get_submenu(item)) s.items = shown_items(sub);
    out.push_back(std::move(s));
  }
  return out;
}

// Compares shown text, with mnemonic marks gone, and returns the first match when two items share
// a name; nullptr if none matches.
GtkMenuItem* item_named(GtkWidget* shell, const std::string& text) {
  for (GtkMenuItem* item : items_of(shell))
    if (shown(item).text == text) return item;
  return nullptr;
}

// The page server: one small document for every request.
constexpr const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Contract page</title></head>"
    "<body><p>The platform contract's page.</p></body></html>";

// Reads only until the blank line that ends the headers and ignores the path and any body, so
// every request gets kPage; returning TRUE tells the service the connection was handled.
gboolean serve(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    // The peer closed or the read failed before the headers ended: nothing is answered.
    if (got <= 0) return TRUE;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // Content-Length is the byte length of kPage, and Connection: close matches the close that
  // follows the write.
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
      std::to_string(std::strlen(kPage)) + "\r\n\r\n" + kPage;
  g_output_stream_write_all(out, answer.data(), answer.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

// Started once for the process, on a port the system picks.
guint16 page_port() {
  // The function-local static makes the lambda run once, even across threads; if listening fails,
  // the port stays 0 for the rest of the process and is never retried.
  static guint16 port = [] {
    // Each connection is served on one of up to 4 threads of the service's own, away from the GTK
    // main loop.
    GSocketService* service = g_threaded_socket_service_new(4);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system choose; bound receives the address actually used, which holds the
    // real port.
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), any_port, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
      g_printerr("the page server could not listen: %s\n", error->message);
      g_error_free(error);
      return guint16{0};
    }
    guint16 got = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    // The handler is connected before the service starts, so no connection arrives before it can
    // be served.
    g_signal_connect(service, "run", G_CALLBACK(serve), nullptr);
    g_socket_service_start(service);
    return got;  // the service lives as long as the process
  }();
  return port;
}

}  // namespace

// The step is moved to the heap because a GLib source carries a single pointer. The callback runs
// it once on the main context, deletes it, and returns G_SOURCE_REMOVE so the timeout does not
// repeat.
void later(platform::Platform&, unsigned milliseconds, std::function<void()> step) {
  auto* held = new std::function<void()>(std::move(step));
  g_timeout_add(
      milliseconds,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<std::function<void()>*>(data);
        (*step)();
        delete step;
        return G_SOURCE_REMOVE;
      },
      held);
}

std::optional<std::vector<ShownItem>> shown_menu_bar(platform::Platform& platform,
                                                     platform::WindowId window) {
  casement::gtk::NativeWindow* w = gtk(platform).find(window);
  // A menu bar that exists but is hidden counts as none shown.
  if (!w || !w->menu_bar || !gtk_widget_get_visible(w->menu_bar.get())) return std::nullopt;
  return shown_items(w->menu_bar.get());
}

// Each name in the path is looked up in the current menu, then the walk descends into that item's
// submenu; for {"File", "Quit"}, Quit is searched in File's submenu. An empty path activates
// nothing.
Unable choose_in_menu_bar(platform::Platform& platform, platform::WindowId window,
                          const std::vector<std::string>& path) {
  casement::gtk::NativeWindow* w = gtk(platform).find(window);
  if (!w || !w->menu_bar) return "the window has no menu bar";
  GtkWidget* shell = w->menu_bar.get();
  GtkMenuItem* item = nullptr;
  for (const auto& text : path) {
    if (!shell) return "no submenu holds " + text;
    item = item_named(shell, text);
    if (!item) return "no menu item " + text;
    shell = gtk_menu_item_get_submenu(item);
  }
  if (!item) return "no item named";
  // The last item named is activated even if it opens a submenu.
  gtk_menu_item_activate(item);
  return std::nullopt;
}

Unable choose_in_popup(platform::Platform& platform, platform::WindowId window,
                       const std::string& text) {
  casement::gtk::NativeWindow* w = gtk(platform).find(window);
  if (!w || !w->popup) return "the window shows no context menu";
  GtkMenuItem* item = item_named(GTK_WIDGET(w->popup.get()), text);
  if (!item) return "no context menu item " + text;
  // As a click does: the menu closes, then the item is activated.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(w->popup.get()), GTK_WIDGET(item), TRUE);
  return std::nullopt;
}

std::optional<Page> page(platform::Platform&, std::string* unable) {
  guint16 port = page_port();
  if (!port) {
    *unable = "the page server could not listen";
    return std::nullopt;
  }
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  return Page{origin + "/contract.html", origin};
}

// Nothing to arrange: the engine runs the suite's real bridge script.
void page_will_call(platform::Platform&, const platform::WebviewSpec&,
                    const std::vector<PageCall>&) {}

// Each /proc/<pid>/stat begins with pid, the name in parentheses, the state and the parent pid.
// The kernel cuts names to 15 characters, hence the shortened prefix.
Unable end_page(platform::Platform&, platform::WindowId) {
  // The engine's web processes are this process's children; each case's profile has its own.
  int killed = 0;
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    if (!(stat >> pid >> name >> state >> ppid) || ppid != parent) continue;
    if (name.rfind("(WebKitWebProces", 0) != 0) continue;
    if (kill(std::stoi(pid), SIGKILL) == 0) ++killed;
  }
  // Finding no web process to kill counts as a failure, not a success.
  if (killed == 0) return "no web process of the engine's was running";
  return std::nullopt;
}

// This backend keeps no count of document loads.
std::optional<int> page_loads(platform::Platform&, platform::WindowId) { return std::nullopt; }

namespace {
// The notice counts only while mapped, that is, actually on screen, not merely created.
GtkWidget* page_notice(platform::Platform& platform, platform::WindowId window) {
  casement::gtk::NativeWindow* w = gtk(platform).find(window);
  casement::gtk::ViewFrame* frame = w ? casement::gtk::frame_of(w->webview.get()) : nullptr;
  return frame && frame->page_notice && gtk_widget_get_mapped(frame->page_notice)
             ? frame->page_notice
             : nullptr;
}

// Walks depth first, collecting labels in tree order. A button is recorded and not entered, so its
// own label is never collected; if there are several buttons, the last one wins.
void notice_parts(GtkWidget* widget, std::vector<std::string>& labels, GtkButton*& button) {
  if (GTK_IS_BUTTON(widget)) {
    button = GTK_BUTTON(widget);
    return;
  }
  if (GTK_IS_LABEL(widget)) labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) notice_parts(GTK_WIDGET(c->data), labels, button);
  g_list_free(children);
}
}  // namespace

std::optional<ShownNotice> shown_notice(platform::Platform& platform, platform::WindowId window) {
  GtkWidget* notice = page_notice(platform, window);
  if (!notice) return std::nullopt;
  std::vector<std::string> labels;
  GtkButton* button = nullptr;
  notice_parts(notice, labels, button);
  ShownNotice shown;
  // The first label is taken as the heading and the second as the text; any others are ignored.
  if (!labels.empty()) shown.heading = labels[0];
  if (labels.size() > 1) shown.text = labels[1];
  if (button) shown.button = gtk_button_get_label(button);
  return shown;
}

Unable press_notice_button(platform::Platform& platform, platform::WindowId window) {
  GtkWidget* notice = page_notice(platform, window);
  if (!notice) return "the window shows no notice";
  std::vector<std::string> labels;
  GtkButton* button = nullptr;
  notice_parts(notice, labels, button);
  if (!button) return "the notice has no button";
  // Emits the button's "clicked" signal, as a real click does.
  gtk_button_clicked(button);
  return std::nullopt;
}

// This backend keeps no log of what the engine saw.
std::optional<bool> engine_saw_script(const std::string&) { return std::nullopt; }

// No reason is given, because this backend can navigate, as navigate below shows.
Unable why_no_navigation(platform::Platform&) {
  return std::nullopt;
}

Unable navigate(platform::Platform& platform, platform::WindowId window) {
  // A reload gives the page a new document. The script's result is not checked, so success is
  // reported regardless.
  platform.evaluate_script(window, "location.reload()");
  return std::nullopt;
}

std::optional<bool> shows(platform::Platform& platform, platform::WindowId window,
                          platform::WindowSetting setting, std::string* unable) {
  using platform::WindowSetting;
  casement::gtk::NativeWindow* w = gtk(platform).find(window);
  if (!w) {
    *unable = "no such window";
    return std::nullopt;
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window.get()));
  // A window not yet realized has no GdkWindow; its state is then 0, and every flag below reads
  // false.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  WebKitWebView* view = w->webview.get();
  switch (setting) {
    case WindowSetting::Fullscreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowSetting::AlwaysOnBottom:
      return (state & GDK_WINDOW_STATE_BELOW) != 0;
    case WindowSetting::VisibleOnAllWorkspaces:
      // On every desktop: the window manager's sticky state, or the desktop "all" (EWMH).
      return (state & GDK_WINDOW_STATE_STICKY) != 0 ||
             (gdk && GDK_IS_X11_WINDOW(gdk) && gdk_x11_window_get_desktop(gdk) == 0xFFFFFFFFu);
    case WindowSetting::Incognito:
      // Incognito requires both the web context and the website data manager to be ephemeral.
      return view && webkit_web_context_is_ephemeral(webkit_web_view_get_context(view)) &&
             webkit_website_data_manager_is_ephemeral(webkit_web_view_get_website_data_manager(view));
    case WindowSetting::DevtoolsClose:
      // True only while the inspector has a web view of its own.
      return view && webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view));
    default:
      *unable = "the GTK backend does not honour it";
      return std::nullopt;
  }
}

// WebKitGTK's documents end for the bridge when the collector takes their script context.
// Garbage that dies young is taken by the collector's young generation alone; a heap that
// grows brings a full collection, which takes an old document.
void press_collector(platform::Platform& platform, platform::WindowId window) {
  // Each call keeps 20 arrays of 100000 elements alive on window.__pressed. On the 21st call the
  // list reaches 420, which is over 400, so it is dropped and all of it becomes garbage at once.
  platform.evaluate_script(window,
                           "window.__pressed = window.__pressed || [];"
                           "for (let i = 0; i < 20; i++) window.__pressed.push(new Array(100000).fill(i));"
                           "if (window.__pressed.length > 400) window.__pressed = [];");
}
// This backend cannot see which keys reached the page.
std::optional<bool> engine_saw_key_combo(char) { return std::nullopt; }

}  // namespace contract
