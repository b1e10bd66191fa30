/*
 * Looks up the DPI functions of user32 and shcore by name at run time and keeps them in
 * DisplayApi, so that each call falls back to an older one on systems that lack it.
 * DisplayApi::load must fill those pointers before any other member is used. The results feed
 * physical sizes, window frames, monitor descriptions and the scale factor. system_theme reads the
 * user's light or dark app setting from the registry.
 */
#include "win32/display.hpp"

#include <cmath>

#include "core/text.hpp"

namespace casement::win32 {
namespace {

// Gives null for a missing module or a missing export; every caller tests the pointer before
// calling it.
template <class Fn>
Fn lookup(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Values of the DPI API, spelled out here because the functions are looked up by name.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kEffectiveDpi = 0;

// EnumDisplayMonitors hands over the vector through `data`; returning TRUE keeps the enumeration
// going.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

}  // namespace

// lround rounds halves away from zero: at twice the default DPI, 100.4 logical becomes 200.8 and
// then 201.
int to_physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

DisplayApi DisplayApi::load() {
  DisplayApi api;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  api.get_dpi_for_window_ = lookup<GetDpiForWindowFn>(user32, "GetDpiForWindow");
  api.adjust_for_dpi_ = lookup<AdjustForDpiFn>(user32, "AdjustWindowRectExForDpi");
  api.set_awareness_context_ =
      lookup<SetAwarenessContextFn>(user32, "SetProcessDpiAwarenessContext");
  api.set_process_dpi_aware_ = lookup<SetProcessDpiAwareFn>(user32, "SetProcessDPIAware");
  // Keeps shcore loaded so its function pointers stay valid. If loading fails, both shcore lookups
  // get a null module and stay null.
  api.shcore_.reset(LoadLibraryW(L"shcore.dll"));
  api.set_process_awareness_ =
      lookup<SetProcessAwarenessFn>(api.shcore_.get(), "SetProcessDpiAwareness");
  api.get_dpi_for_monitor_ = lookup<GetDpiForMonitorFn>(api.shcore_.get(), "GetDpiForMonitor");
  return api;
}

void DisplayApi::make_process_dpi_aware() const {
  // Each step is tried only when the newer one is missing or refused; a refusal because
  // awareness was already set (by a manifest or an earlier call) leaves that setting.
  if (set_awareness_context_ && set_awareness_context_(kPerMonitorAwareV2)) return;
  if (set_process_awareness_ && SUCCEEDED(set_process_awareness_(kProcessPerMonitorDpiAware)))
    return;
  if (set_process_dpi_aware_) set_process_dpi_aware_();
}

// Without a screen DC, or with a non-positive answer, the default DPI stands in.
UINT DisplayApi::system_dpi() const {
  HDC screen = GetDC(nullptr);
  if (!screen) return kDefaultDpi;
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// Only the horizontal value is used. A zero answer counts as a failure and falls back to the
// system DPI.
UINT DisplayApi::monitor_dpi(HMONITOR monitor) const {
  UINT x = 0, y = 0;
  if (monitor && get_dpi_for_monitor_ &&
      SUCCEEDED(get_dpi_for_monitor_(monitor, kEffectiveDpi, &x, &y)) && x > 0)
    return x;
  return system_dpi();
}

// GetDpiForWindow answers 0 for a bad handle; the nearest monitor's DPI is used then.
UINT DisplayApi::window_dpi(HWND window) const {
  if (get_dpi_for_window_) {
    if (UINT dpi = get_dpi_for_window_(window)) return dpi;
  }
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

RECT DisplayApi::frame_for_client(SIZE client, DWORD style, DWORD ex_style, bool menu,
                                  UINT dpi) const {
  RECT rect{0, 0, client.cx, client.cy};
  // A missing or failed DPI-aware call resets the rectangle first, since the failed call may have
  // changed it. AdjustWindowRectEx then measures the frame without the `dpi` argument.
  if (!adjust_for_dpi_ || !adjust_for_dpi_(&rect, style, menu, ex_style, dpi)) {
    rect = RECT{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&rect, style, menu, ex_style);
  }
  return rect;
}

std::optional<platform::Monitor> DisplayApi::describe(HMONITOR monitor) const {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // A null handle or a failed query gives nothing, and monitors() skips such entries.
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  auto size = [](const RECT& r) {
    return platform::PhysicalSize{static_cast<std::uint32_t>(r.right - r.left),
                                  static_cast<std::uint32_t>(r.bottom - r.top)};
  };
  platform::Monitor m;
  m.name = narrow(info.szDevice);
  m.position = {info.rcMonitor.left, info.rcMonitor.top};
  m.size = size(info.rcMonitor);
  m.work_area_position = {info.rcWork.left, info.rcWork.top};
  m.work_area_size = size(info.rcWork);
  // A monitor at twice the default DPI reports 2.0.
  m.scale_factor = static_cast<double>(monitor_dpi(monitor)) / kDefaultDpi;
  return m;
}

std::vector<platform::Monitor> DisplayApi::monitors() const {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&handles));
  std::vector<platform::Monitor> result;
  for (HMONITOR h : handles)
    if (auto m = describe(h)) result.push_back(std::move(*m));
  return result;
}

// A missing value or any read error gives Light; only a stored 0 gives Dark.
platform::WindowTheme system_theme() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return platform::WindowTheme::Light;
  return light == 0 ? platform::WindowTheme::Dark : platform::WindowTheme::Light;
}

}  // namespace casement::win32
