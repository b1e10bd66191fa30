// The GTK backend's windows: made from their settings, what they are now, and what the core
// asks of them.
#include "gtk/backend.hpp"

#include <algorithm>
#include <cmath>

namespace casement::gtk {
namespace {

struct WindowSlot {
  GtkPlatform* platform;
  WindowId id;
};

std::unique_ptr<WindowSlot> slot(GtkPlatform* platform, WindowId id) {
  return std::make_unique<WindowSlot>(WindowSlot{platform, id});
}

bool ends_with_dark(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends("-dark") || ends(":dark");
}

platform::WindowTheme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return platform::WindowTheme::Light;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  GCharPtr name(theme_name);
  bool dark = prefer_dark || (name && ends_with_dark(name.get()));
  return dark ? platform::WindowTheme::Dark : platform::WindowTheme::Light;
}

GObjectPtr<GdkPixbuf> pixbuf_from(const Icon& icon) {
  const std::size_t stride = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height)
    return nullptr;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(stride)));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  shielded([&] { s->platform->window_destroyed(s->id); });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  return shielded(FALSE, [&]() -> gboolean {
    NativeWindow* w = s->platform->find(s->id);
    // A window that is not closable ignores the close command.
    return w && !w->config.closable;
  });
}

// Which title-bar functions the window manager offers, once there is an X window.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  shielded([&] {
    NativeWindow* w = s->platform->find(s->id);
    if (!w) return;
    const WindowConfig& c = w->config;
    int removed = (c.maximizable ? 0 : GDK_FUNC_MAXIMIZE) |
                  (c.minimizable ? 0 : GDK_FUNC_MINIMIZE) | (c.closable ? 0 : GDK_FUNC_CLOSE) |
                  (c.resizable ? 0 : GDK_FUNC_RESIZE);
    // With GDK_FUNC_ALL the other bits name what is taken away.
    if (removed)
      gdk_window_set_functions(gtk_widget_get_window(widget),
                               GdkWMFunction(GDK_FUNC_ALL | removed));
  });
}

}  // namespace

Result<WindowId> GtkPlatform::create_window(const platform::WindowSpec& desc) {
  if (!desc.config) return Error{"no window settings were given"};
  auto w = std::make_unique<NativeWindow>();
  w->id = next_id_++;
  w->config = *desc.config;
  const WindowConfig& c = w->config;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Error{"GTK could not create a window"};
  w->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(widget));
  GtkWindow* window = w->window.get();
  // The title is the settings' alone: nothing follows the page's document title.
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_deletable(window, c.closable);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, c.skip_taskbar);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_accept_focus(window, c.focusable);
  gtk_window_set_focus_on_map(window, c.focusable && c.focus);
  if (c.visible_on_all_workspaces) gtk_window_stick(window);
  if (desc.icon) {
    if (auto pixbuf = pixbuf_from(*desc.icon)) gtk_window_set_icon(window, pixbuf.get());
  }

  w->layout = GObjectPtr<GtkBox>::retain(GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->layout.get()));
  gtk_widget_show(GTK_WIDGET(w->layout.get()));

  connect_owned(window, "destroy", G_CALLBACK(on_destroy), slot(this, w->id));
  connect_owned(window, "delete-event", G_CALLBACK(on_delete), slot(this, w->id));
  connect_owned(window, "realize", G_CALLBACK(on_realize), slot(this, w->id), G_CONNECT_AFTER);

  WindowId id = w->id;
  connect_key_handler(*w);
  windows_.emplace(id, std::move(w));
  // Shown once the current step (start-up and the setup step) is over, so that the
  // window opens with its menu bar and at its full content size.
  post([this, id] { present(id); });
  return id;
}

int GtkPlatform::menu_bar_height(NativeWindow& w) {
  if (!w.menu_bar) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(w.menu_bar.get(), &minimum, &natural);
  return natural;
}

void GtkPlatform::apply_max_size(NativeWindow& w) {
  const WindowConfig& c = w.config;
  if (!c.max_width && !c.max_height) return;
  GdkGeometry geometry{};
  geometry.max_width = c.max_width ? logical(*c.max_width) : G_MAXSHORT;
  geometry.max_height = c.max_height ? logical(*c.max_height) + menu_bar_height(w) : G_MAXSHORT;
  gtk_window_set_geometry_hints(w.window.get(), nullptr, &geometry, GDK_HINT_MAX_SIZE);
}

void GtkPlatform::present(WindowId id) {
  NativeWindow* w = find(id);
  if (!w || w->presented) return;
  w->presented = true;
  const WindowConfig& c = w->config;
  GtkWindow* window = w->window.get();

  // The settings give the web view's size; the menu bar comes on top of it.
  int width = logical(c.width);
  int height = logical(c.height) + menu_bar_height(*w);
  gtk_window_set_default_size(window, width, height);
  apply_max_size(*w);

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (c.center) {
    if (GdkMonitor* monitor = home_monitor(display)) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      // The client area (menu bar and web view) is centred on the work area; the
      // window manager's frame goes around it where it is. Static gravity says so to
      // every window manager alike. A window bigger than the work area keeps its size
      // and overhangs evenly.
      gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
      gtk_window_move(window, area.x + (area.width - width) / 2,
                      area.y + (area.height - height) / 2);
    }
  } else if (c.x && c.y) {
    gtk_window_move(window, logical(*c.x), logical(*c.y));
  }
  if (c.maximized) gtk_window_maximize(window);
  if (c.fullscreen) gtk_window_fullscreen(window);
  if (w->webview && w->focus_webview) gtk_widget_grab_focus(GTK_WIDGET(w->webview.get()));
  if (!c.visible) return;
  if (c.focus && c.focusable)
    gtk_window_present(window);
  else
    gtk_widget_show(GTK_WIDGET(window));
}

void GtkPlatform::destroy_window(WindowId window) {
  NativeWindow* w = find(window);
  if (!w) return;
  w->destroyed_by_core = true;
  gtk_widget_destroy(GTK_WIDGET(w->window.get()));
}

void GtkPlatform::window_destroyed(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Out of the table first: whatever the host does next no longer finds it. GTK holds
  // the window alive until its destruction is over.
  std::unique_ptr<NativeWindow> gone = std::move(it->second);
  windows_.erase(it);
  if (!gone->destroyed_by_core && host_) host_->on_window_destroyed(window);
}

Result<platform::WindowState> GtkPlatform::window_state(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return Error{"the window is gone"};
  GtkWidget* window = GTK_WIDGET(w->window.get());
  GtkWidget* content = w->webview ? GTK_WIDGET(w->webview.get()) : GTK_WIDGET(w->layout.get());
  const int scale = gtk_widget_get_scale_factor(window);
  platform::WindowState s;
  s.scale_factor = scale;

  GtkAllocation area{};
  gtk_widget_get_allocation(content, &area);
  int dx = 0, dy = 0;
  gtk_widget_translate_coordinates(content, window, 0, 0, &dx, &dy);
  GdkWindow* native = gtk_widget_get_window(window);
  if (native && gtk_widget_get_realized(window)) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(native, &ox, &oy);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    s.inner_position = {(ox + dx) * scale, (oy + dy) * scale};
    s.inner_size = {physical(area.width, scale), physical(area.height, scale)};
    s.outer_position = {frame.x * scale, frame.y * scale};
    s.outer_size = {physical(frame.width, scale), physical(frame.height, scale)};
    GdkWindowState state = gdk_window_get_state(native);
    s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    s.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    s.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  } else {
    // Not on screen yet: the size it is about to open at.
    s.inner_size = {physical(logical(w->config.width), scale),
                    physical(logical(w->config.height), scale)};
    s.outer_size = s.inner_size;
    s.always_on_top = w->config.always_on_top;
  }
  s.focused = gtk_window_is_active(w->window.get());
  s.visible = gtk_widget_is_visible(window);
  s.decorated = gtk_window_get_decorated(w->window.get());
  s.resizable = gtk_window_get_resizable(w->window.get());
  s.maximizable = w->config.maximizable;
  s.minimizable = w->config.minimizable;
  s.closable = gtk_window_get_deletable(w->window.get());
  s.enabled = gtk_widget_get_sensitive(window);
  s.theme = current_theme();
  const char* title = gtk_window_get_title(w->window.get());
  s.title = title ? title : "";
  return s;
}

Result<platform::WebviewState> GtkPlatform::webview_state(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return Error{"the window is gone"};
  if (!w->webview) return Error{"the window has no web view"};
  GtkWidget* view = GTK_WIDGET(w->webview.get());
  const int scale = gtk_widget_get_scale_factor(view);
  int dx = 0, dy = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(w->window.get()), 0, 0, &dx, &dy);
  GtkAllocation area{};
  gtk_widget_get_allocation(view, &area);
  return platform::WebviewState{{dx * scale, dy * scale},
                                {physical(area.width, scale), physical(area.height, scale)}};
}

Result<void> GtkPlatform::toggle_maximize(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return Error{"the window is gone"};
  if (gtk_window_is_maximized(w->window.get()))
    gtk_window_unmaximize(w->window.get());
  else
    gtk_window_maximize(w->window.get());
  return {};
}

Result<void> GtkPlatform::toggle_devtools(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return Error{"the window is gone"};
  if (!w->webview) return Error{"the window has no web view"};
  if (!w->devtools) return Error{"the developer tools are disabled in this build"};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->webview.get());
  // The inspector has a web view of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

}  // namespace casement::gtk
