// An element of the page in full screen: the window covers the whole monitor it is on, with no
// frame and no menu bar, and afterwards is given back exactly as it was (place, size, maximised
// state, menu bar). The engine says when (ContainsFullScreenElementChanged); leaving by Escape
// or by the page's exitFullscreen() comes the same way.
#include "win32/backend.hpp"

namespace casement::win32 {
namespace {

constexpr LONG kFrameStyles =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr LONG kFrameExStyles =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

}  // namespace

void Win32Platform::set_fullscreen(Window& w, bool on) {
  HWND hwnd = w.hwnd.get();
  if (on == w.fullscreen.has_value()) return;
  if (on) {
    Window::Windowed before;
    before.placement.length = sizeof(WINDOWPLACEMENT);
    GetWindowPlacement(hwnd, &before.placement);
    before.maximized = IsZoomed(hwnd) != FALSE;
    // The monitor it is on now, before anything moves.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    // A maximised window is restored first, so that giving it back maximises it again from its
    // own normal place.
    if (before.maximized) ShowWindow(hwnd, SW_RESTORE);
    before.style = GetWindowLongW(hwnd, GWL_STYLE);
    before.ex_style = GetWindowLongW(hwnd, GWL_EXSTYLE);
    GetWindowRect(hwnd, &before.rect);
    w.fullscreen = before;
    SetMenu(hwnd, nullptr);
    SetWindowLongW(hwnd, GWL_STYLE, before.style & ~kFrameStyles);
    SetWindowLongW(hwnd, GWL_EXSTYLE, before.ex_style & ~kFrameExStyles);
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return;
  }
  Window::Windowed before = *w.fullscreen;
  w.fullscreen.reset();
  SetWindowLongW(hwnd, GWL_STYLE, before.style);
  SetWindowLongW(hwnd, GWL_EXSTYLE, before.ex_style);
  // The menu bar the window has now (the core may have changed it meanwhile).
  SetMenu(hwnd, w.menu ? w.menu->handle.get() : nullptr);
  const RECT& r = before.rect;
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (before.maximized) {
    before.placement.showCmd = SW_SHOWMAXIMIZED;
    SetWindowPlacement(hwnd, &before.placement);
  }
}

}  // namespace casement::win32
