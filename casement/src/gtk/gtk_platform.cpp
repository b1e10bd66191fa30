// The GTK backend's event loop, native windows and the queries of their real state.
#include "gtk/gtk_platform.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace casement::gtk {
namespace {

// Handler data for one window's signals. It carries the platform and the id, not a NativeWindow
// pointer, so each handler looks the window up again with find() and does nothing once the window
// has left the table. The connection owns it and deletes it on disconnect or finalisation.
struct WindowSlot {
  GtkPlatform* platform;
  WindowId id;
};

// Each connect_owned call takes and later deletes its own slot, so every connection needs a fresh
// one.
std::unique_ptr<WindowSlot> slot(GtkPlatform* platform, WindowId id) {
  return std::make_unique<WindowSlot>(WindowSlot{platform, id});
}

int logical(double size) { return static_cast<int>(std::lround(size)); }

// Negative sizes clamp to 0 before scaling: 1280 at scale 2 gives 2560, and -5 gives 0.
std::uint32_t physical(int logical_size, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical_size) * scale);
}

// The name prefers "manufacturer model", then whichever of the two is non-empty, then a 1-based
// fallback: index 0 with neither gives "monitor 1". GDK gives geometry and work area in logical
// pixels, and every figure is multiplied by the integer scale factor to make it physical.
platform::Monitor describe(GdkMonitor* monitor, int index) {
  platform::Monitor m;
  const char* manufacturer = gdk_monitor_get_manufacturer(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  if (manufacturer && *manufacturer && model && *model)
    m.name = std::string(manufacturer) + " " + model;
  else if (model && *model)
    m.name = model;
  else if (manufacturer && *manufacturer)
    m.name = manufacturer;
  else
    m.name = "monitor " + std::to_string(index + 1);
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {physical(geometry.width, scale), physical(geometry.height, scale)};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {physical(work.width, scale), physical(work.height, scale)};
  m.scale_factor = scale;
  return m;
}

// The position of the monitor in the display's list, the same index monitors() numbers by. An
// unknown monitor falls back to 0.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return 0;
}

// The monitor a new window is centred on: the primary one, else the first.
GdkMonitor* home_monitor(GdkDisplay* display) {
  // A display may report no primary monitor. With no monitors at all the result is null, and
  // callers skip placement or return nothing.
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// Takes the name by value so it can lowercase its own copy. "Adwaita-dark" and "Theme:DARK" match;
// "Dark" alone does not, because a separator is required.
bool ends_with_dark(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends("-dark") || ends(":dark");
}

// Dark if the application prefers the dark variant or the theme name ends in a dark suffix. With
// no settings object the answer is Light. The theme name returned by g_object_get belongs to the
// caller and is freed by GCharPtr.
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

// Accepts only tightly packed 8-bit RGBA, 4 bytes per pixel. A 16x16 icon needs exactly 16*4*16 =
// 1024 bytes. A zero dimension or any other length yields null, and the window gets no icon.
// g_bytes_new copies the icon's pixels.
GObjectPtr<GdkPixbuf> pixbuf_from(const Icon& icon) {
  const std::size_t stride = std::size_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != stride * icon.height)
    return nullptr;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(stride)));
}

// Removes the window from the platform's table once GTK destroys it, whoever started the
// destruction.
void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  shielded([&] { s->platform->window_destroyed(s->id); });
}

// Returning TRUE stops the close, so the window stays. FALSE lets GTK destroy the window, which
// then runs on_destroy. An unknown window or a failing body answers FALSE, so the window closes.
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
  // Connected with G_CONNECT_AFTER so the GdkWindow exists by now. For example, a window neither
  // maximizable nor closable gives removed = MAXIMIZE|CLOSE, and ALL|removed offers every function
  // except those two. When nothing is removed, the window manager's defaults are left untouched.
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

// When GTK cannot open a display, the error names the variable that was set, checking DISPLAY
// before WAYLAND_DISPLAY. The main loop is created on the default context but is not run until
// run().
Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(const Context& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && *x11) return Error{std::string("GTK could not open the display \"") + x11 + "\""};
    if (wayland && *wayland)
      return Error{std::string("GTK could not open the Wayland display \"") + wayland + "\""};
    return Error{"GTK could not open a display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
  }
  if (!context.package.name.empty()) g_set_application_name(context.package.name.c_str());
  auto p = std::make_unique<GtkPlatform>();
  p->loop_.reset(g_main_loop_new(nullptr, FALSE));
  return p;
}

// host_ is cleared first so the window_destroyed calls that destroy_window triggers do not report
// to the host. Both sources are removed so their callbacks never run with a dead this.
GtkPlatform::~GtkPlatform() {
  host_ = nullptr;
  if (tasks_source_) g_source_remove(tasks_source_);
  if (focus_source_) g_source_remove(focus_source_);
  popups_.close_all();
  downloads_.abandon();
  // The ids are copied first because each destroy_window leads to window_destroyed erasing from
  // windows_, which would invalidate a live iteration.
  std::vector<WindowId> ids;
  for (const auto& [id, _] : windows_) ids.push_back(id);
  for (WindowId id : ids) destroy_window(id);
  windows_.clear();
  // Contexts are released only after every window, and with it every view using them, has been
  // dropped.
  contexts_.clear();
}

// Tasks queue in order. A non-zero tasks_source_ means an idle callback is already pending, so at
// most one is installed at a time.
void GtkPlatform::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  if (!tasks_source_) tasks_source_ = g_idle_add(run_posted, this);
}

gboolean GtkPlatform::run_posted(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  // Clearing the source id before the batch runs lets a task's own post() install a new idle
  // callback for the next turn.
  p->tasks_source_ = 0;
  // Tasks posted while these run wait for the next turn of the loop.
  std::deque<std::function<void()>> batch;
  batch.swap(p->tasks_);
  // Each task is shielded on its own, so one that throws does not skip the rest of the batch.
  for (auto& task : batch) shielded([&] { task(); });
  return G_SOURCE_REMOVE;
}

// Runs the task once the window has toplevel focus, or at the latest 500 ms later: the deadline is
// in monotonic microseconds, 500 * 1000. One shared 10 ms timeout polls every wait.
void GtkPlatform::when_focused(WindowId window, std::function<void()> task) {
  constexpr gint64 kLongestWait = 500 * 1000;
  focus_waits_.push_back({window, g_get_monotonic_time() + kLongestWait, std::move(task)});
  if (!focus_source_) focus_source_ = g_timeout_add(10, run_focus_waits, this);
}

// A task whose window is gone is dropped without running. Due tasks are collected first and run
// only after erase_if, so a task that calls when_focused never changes focus_waits_ mid-erase.
// Such a new wait keeps the source alive through the emptiness check below.
gboolean GtkPlatform::run_focus_waits(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  const gint64 now = g_get_monotonic_time();
  std::vector<std::function<void()>> due;
  std::erase_if(p->focus_waits_, [&](FocusWait& wait) {
    NativeWindow* w = p->find(wait.window);
    if (!w) return true;
    if (!gtk_window_has_toplevel_focus(w->window.get()) && now < wait.deadline) return false;
    due.push_back(std::move(wait.task));
    return true;
  });
  for (auto& task : due) shielded([&] { task(); });
  if (!p->focus_waits_.empty()) return G_SOURCE_CONTINUE;
  p->focus_source_ = 0;
  return G_SOURCE_REMOVE;
}

// on_ready is queued behind any task already posted, such as present() for windows created before
// run(), so those windows are set up first.
void GtkPlatform::run(platform::Host& host) {
  host_ = &host;
  quit_requested_ = false;
  post([this] {
    if (host_) host_->on_ready();
  });
  if (!quit_requested_) g_main_loop_run(loop_.get());
}

// Safe to call whether or not the loop is running: the loop is only asked to quit while it runs.
void GtkPlatform::quit() {
  quit_requested_ = true;
  // Pop-ups are no windows of the shell's: they never keep it running.
  popups_.close_all();
  if (g_main_loop_is_running(loop_.get())) g_main_loop_quit(loop_.get());
}

NativeWindow* GtkPlatform::find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The first window in windows_' iteration order that has a web view, or null if none has one.
WebKitWebView* GtkPlatform::main_view() {
  for (auto& [_, w] : windows_)
    if (w->webview) return w->webview.get();
  return nullptr;
}

Result<WindowId> GtkPlatform::create_window(const platform::WindowSpec& desc) {
  if (!desc.config) return Error{"no window settings were given"};
  auto w = std::make_unique<NativeWindow>();
  w->id = next_id_++;
  w->config = *desc.config;
  const WindowConfig& c = w->config;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Error{"GTK could not create a window"};
  // retain() sinks and references the new toplevel, so NativeWindow holds its own reference
  // alongside GTK's.
  w->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(widget));
  GtkWindow* window = w->window.get();
  // The title is the settings' alone: nothing follows the page's document title.
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_deletable(window, c.closable);
  // The one skip_taskbar setting hides the window from both the taskbar and the pager.
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, c.skip_taskbar);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_accept_focus(window, c.focusable);
  // Focus on map only when the window may take focus at all and the settings ask for it.
  gtk_window_set_focus_on_map(window, c.focusable && c.focus);
  if (c.visible_on_all_workspaces) gtk_window_stick(window);
  if (desc.icon) {
    if (auto pixbuf = pixbuf_from(*desc.icon)) gtk_window_set_icon(window, pixbuf.get());
  }

  // The vertical box holding the window's content. create_webview packs the view's frame into it.
  w->layout = GObjectPtr<GtkBox>::retain(GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->layout.get()));
  gtk_widget_show(GTK_WIDGET(w->layout.get()));

  // Each of the three connections gets its own slot, freed with that connection.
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

// The natural height, or 0 without a menu bar. Window sizes add it on top of the web view's size.
int GtkPlatform::menu_bar_height(NativeWindow& w) {
  if (!w.menu_bar) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(w.menu_bar.get(), &minimum, &natural);
  return natural;
}

// GTK's max-size hint needs both axes, so an unset one gets G_MAXSHORT to stay effectively
// unbounded. With max_height 600 and a 28-pixel menu bar, the window's limit is 628.
void GtkPlatform::apply_max_size(NativeWindow& w) {
  const WindowConfig& c = w.config;
  if (!c.max_width && !c.max_height) return;
  GdkGeometry geometry{};
  geometry.max_width = c.max_width ? logical(*c.max_width) : G_MAXSHORT;
  geometry.max_height = c.max_height ? logical(*c.max_height) + menu_bar_height(w) : G_MAXSHORT;
  gtk_window_set_geometry_hints(w.window.get(), nullptr, &geometry, GDK_HINT_MAX_SIZE);
}

// Runs at most once per window because of the presented flag. An invisible window still gets its
// size, position and state, but is never shown.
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
      // With a 1920-wide work area at x = 0, an 800-wide window lands at x = 560. A 2000-wide
      // window gives (1920 - 2000) / 2 = -40, overhanging 40 on each side.
      gtk_window_move(window, area.x + (area.width - width) / 2,
                      area.y + (area.height - height) / 2);
    }
  } else if (c.x && c.y) {
    gtk_window_move(window, logical(*c.x), logical(*c.y));
  }
  if (c.maximized) gtk_window_maximize(window);
  if (c.fullscreen) gtk_window_fullscreen(window);
  // Grabbing focus before the window is shown makes the view the focused child once the window
  // maps.
  if (w->webview && w->focus_webview) gtk_widget_grab_focus(GTK_WIDGET(w->webview.get()));
  if (!c.visible) return;
  if (c.focus && c.focusable)
    gtk_window_present(window);
  else
    gtk_widget_show(GTK_WIDGET(window));
}

// The flag tells window_destroyed that the core asked for this, so the host is not told. The
// window leaves the table only through the destroy signal.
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
  // The host hears only about windows closed from outside the core, such as by the user or the
  // window manager.
  if (!gone->destroyed_by_core && host_) host_->on_window_destroyed(window);
}

// Positions are the GdkWindow origin plus the content's offset inside the window, times the scale.
// Origin (100,50), view offset (0,28) at scale 2 gives inner (200,156). Outer figures come from
// the frame extents, decorations included. Before realisation the positions stay at their
// defaults.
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

// The offset is measured from the window's top-left, so a menu bar above the view shows up as a y
// offset.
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

std::span<const platform::WindowSetting> GtkPlatform::honoured_settings() const {
  using platform::WindowSetting;
  // Static storage keeps the returned span valid for the platform's whole lifetime.
  static constexpr WindowSetting kHonoured[] = {WindowSetting::Fullscreen,
                                                WindowSetting::AlwaysOnBottom,
                                                WindowSetting::VisibleOnAllWorkspaces};
  return kHonoured;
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
  // The three checks run in this order, so a missing window is reported before a missing view, and
  // a missing view before disabled tools.
  if (!w->devtools) return Error{"the developer tools are disabled in this build"};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->webview.get());
  // The inspector has a web view of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

std::vector<platform::Monitor> GtkPlatform::monitors() {
  std::vector<platform::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    out.push_back(describe(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<platform::Monitor> GtkPlatform::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return describe(monitor, monitor_index(display, monitor));
}

// Before realisation there is no GdkWindow, so the answer is the monitor home_monitor picks for
// centring.
std::optional<platform::Monitor> GtkPlatform::window_monitor(WindowId id) {
  NativeWindow* w = find(id);
  if (!w) return std::nullopt;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w->window.get()));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window.get()));
  GdkMonitor* monitor =
      native ? gdk_display_get_monitor_at_window(display, native) : home_monitor(display);
  if (!monitor) return std::nullopt;
  return describe(monitor, monitor_index(display, monitor));
}

Result<platform::PhysicalPosition> GtkPlatform::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{"there is no pointer device"};
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // Falls back to scale 1 when the pointer reports no screen.
  int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return platform::PhysicalPosition{x * scale, y * scale};
}

}  // namespace casement::gtk

namespace casement::platform {

Result<std::unique_ptr<Platform>> make_platform(const Context& context) {
  auto created = gtk::GtkPlatform::create(context);
  if (!created) return created.take_error();
  return std::unique_ptr<Platform>(std::move(created).value());
}

}  // namespace casement::platform
