// The GTK backend's event loop, its posted and focus-waiting tasks, the monitors and the
// pointer; its windows are in window.cpp.
#include "gtk/backend.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace casement::gtk {

// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3, -2.5 gives -3.
int logical(double size) { return static_cast<int>(std::lround(size)); }

// Negative sizes become 0 before scaling: 800 at scale 2 gives 1600, and -5 gives 0.
std::uint32_t physical(int logical_size, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical_size) * scale);
}

// The primary monitor, else the first one, else null when the display has none.
GdkMonitor* home_monitor(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

namespace {

// Empty strings count as missing; with neither a manufacturer nor a model, the index names it,
// counted from 1 ("monitor 1"). Positions are scaled but not clamped, so they can be negative.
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

// An unknown monitor gets 0, the same as the first.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return 0;
}

}  // namespace

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(const Context& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // DISPLAY is named first when both variables are set.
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

// host_ is cleared and both sources removed first, so no posted task or focus poll runs against a
// platform being torn down; the ids are copied so destroying windows does not walk the map it may
// alter.
GtkPlatform::~GtkPlatform() {
  host_ = nullptr;
  if (tasks_source_) g_source_remove(tasks_source_);
  if (focus_source_) g_source_remove(focus_source_);
  popups_.close_all();
  downloads_.abandon();
  std::vector<WindowId> ids;
  for (const auto& [id, _] : windows_) ids.push_back(id);
  for (WindowId id : ids) destroy_window(id);
  windows_.clear();
  contexts_.clear();
}

// One idle source serves every queued task; one is added only when none is pending.
void GtkPlatform::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  if (!tasks_source_) tasks_source_ = g_idle_add(run_posted, this);
}

gboolean GtkPlatform::run_posted(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  // Zeroed because the source removes itself; a post from inside the batch then adds a fresh idle
  // source.
  p->tasks_source_ = 0;
  // Tasks posted while these run wait for the next turn of the loop.
  std::deque<std::function<void()>> batch;
  batch.swap(p->tasks_);
  for (auto& task : batch) shielded([&] { task(); });
  return G_SOURCE_REMOVE;
}

void GtkPlatform::when_focused(WindowId window, std::function<void()> task) {
  // Monotonic time is in microseconds, so this is half a second; one 10 ms timeout polls all
  // waits.
  constexpr gint64 kLongestWait = 500 * 1000;
  focus_waits_.push_back({window, g_get_monotonic_time() + kLongestWait, std::move(task)});
  if (!focus_source_) focus_source_ = g_timeout_add(10, run_focus_waits, this);
}

gboolean GtkPlatform::run_focus_waits(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  const gint64 now = g_get_monotonic_time();
  std::vector<std::function<void()>> due;
  // A wait whose window is gone is dropped without running; the others run once the window has
  // focus or the deadline passes. Tasks run only after erase_if, so one that calls when_focused
  // only appends a new wait, which the still-set source keeps polling.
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

void GtkPlatform::run(platform::Host& host) {
  host_ = &host;
  quit_requested_ = false;
  // Posted, so on_ready runs on the loop's first turn.
  post([this] {
    if (host_) host_->on_ready();
  });
  if (!quit_requested_) g_main_loop_run(loop_.get());
}

void GtkPlatform::quit() {
  quit_requested_ = true;
  // Pop-ups are no windows of the shell's: they never keep it running.
  popups_.close_all();
  // quit before the loop runs only sets the flag.
  if (g_main_loop_is_running(loop_.get())) g_main_loop_quit(loop_.get());
}

NativeWindow* GtkPlatform::find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The first window in map order that has a web view, or null.
WebKitWebView* GtkPlatform::main_view() {
  for (auto& [_, w] : windows_)
    if (w->webview) return w->webview.get();
  return nullptr;
}

std::span<const platform::WindowSetting> GtkPlatform::honoured_settings() const {
  using platform::WindowSetting;
  // Static, so the returned span stays valid for the program's life.
  static constexpr WindowSetting kHonoured[] = {
      WindowSetting::Fullscreen, WindowSetting::AlwaysOnBottom,
      WindowSetting::VisibleOnAllWorkspaces, WindowSetting::Incognito,
      WindowSetting::DevtoolsClose};
  return kHonoured;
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
  // No fallback here: with no primary monitor the answer is empty, unlike window_monitor.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::nullopt;
  return describe(monitor, monitor_index(display, monitor));
}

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
  // The pointer position is scaled by the root window's factor; with no screen, by 1.
  int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return platform::PhysicalPosition{x * scale, y * scale};
}

}  // namespace casement::gtk

namespace casement::platform {

// Passes on GtkPlatform::create's error as it is, and otherwise returns the platform as the
// general Platform type.
Result<std::unique_ptr<Platform>> make_platform(const Context& context) {
  auto created = gtk::GtkPlatform::create(context);
  if (!created) return created.take_error();
  return std::unique_ptr<Platform>(std::move(created).value());
}

}  // namespace casement::platform
