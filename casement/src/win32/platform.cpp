// The backend's process set-up, event loop and display queries.
#include <string>
#include <vector>

#include "core/text.hpp"
#include "win32/backend.hpp"
#include "win32/environment_starter.hpp"
#include "win32/runtime.hpp"

namespace casement::win32 {

// Declared ahead of create so the window class registered there can name it as its procedure.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Each step's failure returns an error, and the half-made platform is destroyed with it. Since
// window_class_ stays zero until registration succeeds, the destructor then unregisters nothing.
Result<std::unique_ptr<Win32Platform>> Win32Platform::create(const Context& context) {
  std::unique_ptr<Win32Platform> platform(new Win32Platform());
  platform->display_ = DisplayApi::load();
  platform->display_.make_process_dpi_aware();

  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    return Error{"COM could not be initialised apartment-threaded: " +
                 win32_error_text(static_cast<unsigned long>(hr))};
  }
  platform->com_ = ComApartment(true);

  apply_fixed_runtime_folder(context.config.bundle.webview_runtime);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour brush is given as its colour index plus one, as the window class API requires.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  platform->window_class_ = RegisterClassExW(&wc);
  if (!platform->window_class_) {
    return Error{"the window class could not be registered: " + win32_error_text(GetLastError())};
  }
  // The same search that will start the runtime decides whether there is one.
  platform->runtime_available_ = []() -> Result<bool> {
    auto starter = environment_starter();
    if (!starter) return starter.take_error();
    return (*starter)->runtime_available();
  };
  platform->report_missing_runtime_ = show_missing_runtime_dialog;
  return platform;
}

Win32Platform::~Win32Platform() {
  // Ids are copied out first, so no window is destroyed in the middle of a walk over windows_.
  std::vector<platform::WindowId> ids;
  for (const auto& [id, _] : windows_) ids.push_back(id);
  for (auto id : ids) destroy_window(id);
  // Unregistered only after every window of the class is gone, since the class cannot be
  // unregistered while one exists.
  if (window_class_) UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
}

void Win32Platform::run(platform::Host& host) {
  host_ = &host;
  ready_done_ = false;
  MSG msg;
  // A thread message needs the thread's queue, which the first peek creates.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // The ready message is queued to this thread, so on_ready runs from inside the loop as its first
  // message rather than before the loop starts.
  PostThreadMessageW(GetCurrentThreadId(), kReadyMessage, 0, 0);
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
    if (got <= 0) break;
    // A thread message has no window, so DispatchMessageW could not deliver it; it is handled here
    // instead.
    if (msg.hwnd == nullptr && msg.message == kReadyMessage) {
      on_ready_message();
      continue;
    }
    // Accelerators are checked before TranslateMessage, so a shortcut key is not also turned into
    // a character message.
    if (translate_accelerator(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  host_ = nullptr;
}

void Win32Platform::on_ready_message() {
  host_->on_ready();
  ready_done_ = true;
  // Windows made during the ready step appear only now, so that a failed start (the
  // missing-runtime dialog among them) never shows a half-made window.
  std::vector<platform::WindowId> pending;
  for (const auto& [id, w] : windows_)
    if (w->show_pending) pending.push_back(id);
  // Each window is looked up again by id rather than through a pointer kept from the walk above.
  for (auto id : pending)
    if (Window* w = find(id)) show(*w);
}

// Queues WM_QUIT, which makes GetMessageW in run return 0 so that run returns.
void Win32Platform::quit() { PostQuitMessage(0); }

Window* Win32Platform::find(platform::WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* Win32Platform::find(HWND hwnd) const {
  if (!hwnd) return nullptr;
  // A linear search over every window, because the map is keyed by id and not by handle.
  for (const auto& [_, w] : windows_)
    if (w->hwnd.get() == hwnd) return w.get();
  return nullptr;
}

HWND Win32Platform::window_handle(platform::WindowId window) const {
  Window* w = find(window);
  return w ? w->hwnd.get() : nullptr;
}

HACCEL Win32Platform::accelerator_table(platform::WindowId window) const {
  Window* w = find(window);
  return w ? w->accelerators.get() : nullptr;
}

std::vector<platform::Monitor> Win32Platform::monitors() { return display_.monitors(); }

std::optional<platform::Monitor> Win32Platform::primary_monitor() {
  // The point (0, 0) always lies on the primary monitor, and the flag falls back to that monitor
  // anyway.
  return display_.describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<platform::Monitor> Win32Platform::window_monitor(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return std::nullopt;
  return display_.describe(MonitorFromWindow(w->hwnd.get(), MONITOR_DEFAULTTONEAREST));
}

Result<platform::PhysicalPosition> Win32Platform::cursor_position() {
  POINT p;
  if (!GetCursorPos(&p)) return Error{"GetCursorPos failed: " + win32_error_text(GetLastError())};
  return platform::PhysicalPosition{p.x, p.y};
}

std::span<const platform::WindowSetting> Win32Platform::honoured_settings() const {
  // Both end up in the engine's browser arguments.
  static constexpr platform::WindowSetting kHonoured[] = {
      platform::WindowSetting::ProxyUrl, platform::WindowSetting::AdditionalBrowserArgs};
  return kHonoured;
}

}  // namespace casement::win32

namespace casement::platform {

Result<std::unique_ptr<Platform>> make_platform(const Context& context) {
  auto created = win32::Win32Platform::create(context);
  if (!created) return created.take_error();
  // Only the pointer type changes, to the platform base; an error from create is passed on
  // unchanged.
  return std::unique_ptr<Platform>(std::move(created).value());
}

}  // namespace casement::platform
