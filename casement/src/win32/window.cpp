// Native windows: creation and placement in logical pixels at the monitor's scale, the
// window procedure, and the web view each window holds.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/os.hpp"
#include "core/text.hpp"
#include "win32/backend.hpp"
#include "win32/runtime.hpp"

namespace casement::win32 {
namespace {

// Windows limits a window to its track size even when the program sets no limit (by
// default about the size of the screen); this is the "no limit" the backend gives, so
// that a window larger than a small screen keeps its size. Sizes travel in 16-bit
// message fields, hence the value.
constexpr LONG kUnlimitedTrackSize = 0x7FFF;

SIZE rect_size(const RECT& r) { return SIZE{r.right - r.left, r.bottom - r.top}; }

}  // namespace

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->hwnd.reset(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO among them) come before the record is
  // attached; the size they would set is replaced by place() right after creation.
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    (void)window->hwnd.release();  // the system is destroying it already
    Win32Platform* backend = window->backend;
    platform::WindowId id = window->id;
    backend->windows_.erase(id);  // `window` is gone from here on
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // The core's callbacks run from here, and nothing may unwind into the system's frames that
  // called us: an escaping exception is reported and the message counts as handled.
  try {
    return window->backend->handle_message(*window, message, wparam, lparam);
  } catch (const std::exception& e) {
    os::write_stderr(std::string("casement: a window message failed: ") + e.what() + "\n");
  } catch (...) {
    os::write_stderr("casement: a window message failed\n");
  }
  return 0;
}

Result<UniqueIcon> make_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return Error{"the icon's pixels do not match its size"};
  const int w = static_cast<int>(icon.width), h = static_cast<int>(icon.height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits)
    return Error{"CreateDIBSection failed: " + win32_error_text(GetLastError())};
  auto* bgra = static_cast<std::uint8_t*>(bits);
  // Rows of a monochrome bitmap are padded to 16 bits; a set bit marks a transparent pixel
  // for the systems that draw from the mask.
  const std::size_t mask_stride = static_cast<std::size_t>((w + 15) / 16) * 2;
  std::vector<std::uint8_t> mask_bits(mask_stride * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      bgra[i] = icon.rgba[i + 2];
      bgra[i + 1] = icon.rgba[i + 1];
      bgra[i + 2] = icon.rgba[i];
      bgra[i + 3] = icon.rgba[i + 3];
      if (icon.rgba[i + 3] == 0) mask_bits[y * mask_stride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  UniqueBitmap mask(CreateBitmap(w, h, 1, 1, mask_bits.data()));
  if (!mask) return Error{"CreateBitmap failed: " + win32_error_text(GetLastError())};
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = mask.get();
  parts.hbmColor = colour.get();
  // The icon keeps copies of both bitmaps.
  UniqueIcon result(CreateIconIndirect(&parts));
  if (!result) return Error{"CreateIconIndirect failed: " + win32_error_text(GetLastError())};
  return result;
}

DWORD Win32Platform::style(const Window& w) const {
  const WindowConfig& c = w.config;
  DWORD s = WS_CLIPCHILDREN;
  if (c.decorations) {
    s |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (c.minimizable) s |= WS_MINIMIZEBOX;
    if (c.maximizable) s |= WS_MAXIMIZEBOX;
  } else {
    s |= WS_POPUP;
  }
  if (c.resizable) s |= WS_THICKFRAME;
  return s;
}

Result<platform::WindowId> Win32Platform::create_window(const platform::WindowSpec& desc) {
  if (!desc.config) return Error{"no window settings"};
  auto window = std::make_unique<Window>();
  window->backend = this;
  window->id = next_id_++;
  window->config = *desc.config;
  if (desc.icon) {
    // Without a usable icon the window opens with none; that is not worth failing for.
    if (auto icon = make_icon(*desc.icon)) window->small_icon = std::move(icon).value();
  }
  DWORD ex_style = window->config.always_on_top ? WS_EX_TOPMOST : 0;
  if (window->config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  Window* raw = window.get();
  const platform::WindowId id = raw->id;
  windows_.emplace(id, std::move(window));
  // Created hidden at the system's default place, which lies on the primary monitor;
  // place() then sizes it for that monitor's scale and centres it.
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, widen(raw->config.title).c_str(), style(*raw),
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, GetModuleHandleW(nullptr), raw);
  if (!hwnd) {
    std::string error = win32_error_text(GetLastError());
    windows_.erase(id);  // a creation that failed after WM_NCCREATE has erased it already
    return Error{"CreateWindowExW failed: " + error};
  }
  if (!raw->config.closable)
    EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(raw->small_icon.get()));
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0);
  place(*raw);
  if (raw->config.visible) {
    if (ready_done_)
      show(*raw);
    else
      raw->show_pending = true;
  }
  return id;
}

SIZE Win32Platform::frame_extra(const Window& w) const {
  HWND hwnd = w.hwnd.get();
  // The real difference between outer and client size counts the menu bar as it is
  // laid out (a long one wraps); only a minimised or maximised window needs the formula.
  if (!IsIconic(hwnd) && !IsZoomed(hwnd)) {
    RECT outer, client;
    if (GetWindowRect(hwnd, &outer) && GetClientRect(hwnd, &client) && client.right > 0 &&
        client.bottom > 0) {
      SIZE o = rect_size(outer), c = rect_size(client);
      return SIZE{o.cx - c.cx, o.cy - c.cy};
    }
  }
  RECT frame =
      display_.frame_for_client(SIZE{0, 0}, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
                                static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
                                GetMenu(hwnd) != nullptr, display_.window_dpi(hwnd));
  return rect_size(frame);
}

void Win32Platform::place(Window& w) {
  HWND hwnd = w.hwnd.get();
  const UINT dpi = display_.window_dpi(hwnd);
  const SIZE client{to_physical(w.config.width, dpi), to_physical(w.config.height, dpi)};
  RECT frame = display_.frame_for_client(
      client, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)),
      static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), GetMenu(hwnd) != nullptr, dpi);
  SIZE outer = rect_size(frame);

  RECT current{};
  GetWindowRect(hwnd, &current);
  POINT origin{current.left, current.top};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (w.config.x && w.config.y) {
    origin = POINT{to_physical(*w.config.x, dpi), to_physical(*w.config.y, dpi)};
  } else if (w.config.center &&
             GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info)) {
    // Centred on the work area even when the window is larger: it is never shrunk or
    // pushed to fit.
    SIZE work = rect_size(info.rcWork);
    origin = POINT{info.rcWork.left + (work.cx - outer.cx) / 2,
                   info.rcWork.top + (work.cy - outer.cy) / 2};
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(hwnd, nullptr, origin.x, origin.y, outer.cx, outer.cy, flags);

  // The frame formula counts a one-line menu bar; measure and correct for the real one.
  RECT got{};
  GetClientRect(hwnd, &got);
  SIZE delta{client.cx - got.right, client.cy - got.bottom};
  if (delta.cx != 0 || delta.cy != 0) {
    outer.cx += delta.cx;
    outer.cy += delta.cy;
    if (w.config.center && !(w.config.x && w.config.y)) {
      origin.x -= delta.cx / 2;
      origin.y -= delta.cy / 2;
    }
    SetWindowPos(hwnd, nullptr, origin.x, origin.y, outer.cx, outer.cy, flags);
  }
  w.initial_placement = true;
}

void Win32Platform::keep_client_size(Window& w, SIZE client) {
  HWND hwnd = w.hwnd.get();
  if (IsIconic(hwnd) || IsZoomed(hwnd)) return;
  if (w.initial_placement) {
    place(w);
    return;
  }
  SIZE extra = frame_extra(w);
  SetWindowPos(hwnd, nullptr, 0, 0, client.cx + extra.cx, client.cy + extra.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Platform::show(Window& w) {
  w.show_pending = false;
  HWND hwnd = w.hwnd.get();
  int command = w.config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  if (!w.config.focus) command = w.config.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE;
  ShowWindow(hwnd, command);
  UpdateWindow(hwnd);
  if (w.config.focus && w.config.focusable) {
    SetForegroundWindow(hwnd);
    if (w.webview) w.webview->focus();
  }
}

LRESULT Win32Platform::handle_message(Window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = w.hwnd.get();
  switch (message) {
    case WM_GETMINMAXINFO: {
      // In full screen the window is the monitor's size, whatever its limits.
      if (w.fullscreen) break;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = display_.window_dpi(hwnd);
      const SIZE extra = frame_extra(w);
      // Limits are client sizes in logical pixels; the frame and menu bar come on top.
      if (w.config.min_width)
        info->ptMinTrackSize.x = to_physical(*w.config.min_width, dpi) + extra.cx;
      if (w.config.min_height)
        info->ptMinTrackSize.y = to_physical(*w.config.min_height, dpi) + extra.cy;
      info->ptMaxTrackSize.x = w.config.max_width
                                   ? to_physical(*w.config.max_width, dpi) + extra.cx
                                   : std::max(info->ptMaxTrackSize.x, kUnlimitedTrackSize);
      info->ptMaxTrackSize.y = w.config.max_height
                                   ? to_physical(*w.config.max_height, dpi) + extra.cy
                                   : std::max(info->ptMaxTrackSize.y, kUnlimitedTrackSize);
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      w.initial_placement = false;
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ENTERSIZEMOVE:
      w.initial_placement = false;
      break;
    case WM_SIZE:
      if (wparam == SIZE_MAXIMIZED || wparam == SIZE_MINIMIZED) w.initial_placement = false;
      if (w.webview && wparam != SIZE_MINIMIZED) {
        RECT client{};
        GetClientRect(hwnd, &client);
        w.webview->resize(client);
      }
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (w.webview) w.webview->parent_moved();
      break;
    case kShowPopupMessage:
      show_pending_popup(w);
      return 0;
    case kMenuKeyMessage:
      open_menu_from_keyboard(w, lparam);
      return 0;
    case WM_SETFOCUS:
      if (w.webview && !w.menu_from_keyboard) w.webview->focus();
      return 0;
    case WM_COMMAND:
      // Menu (source 0) and accelerator (source 1) commands; controls would name
      // themselves in lparam, and a window of ours has none of its own.
      if (lparam == 0 && HIWORD(wparam) <= 1 && w.menu) {
        if (const MenuCommand* command = w.menu->command(LOWORD(wparam))) {
          if (host_) host_->on_menu_item_chosen(w.id, command->item);
          return 0;
        }
      }
      break;
    case WM_DESTROY: {
      w.webview.reset();
      // The menu stays ours: a window destroys the menu it carries.
      SetMenu(hwnd, nullptr);
      if (!w.destroyed_by_shell && host_) host_->on_window_destroyed(w.id);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Platform::destroy_window(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return;
  w->destroyed_by_shell = true;
  DestroyWindow(w->hwnd.get());  // the record goes with WM_NCDESTROY
}

Result<platform::WindowState> Win32Platform::window_state(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  HWND hwnd = w->hwnd.get();
  RECT outer{}, client{};
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  POINT client_origin{0, 0};
  ClientToScreen(hwnd, &client_origin);
  const LONG style_bits = GetWindowLongW(hwnd, GWL_STYLE);
  platform::WindowState s;
  s.inner_position = {client_origin.x, client_origin.y};
  s.outer_position = {outer.left, outer.top};
  s.inner_size = {static_cast<std::uint32_t>(client.right),
                  static_cast<std::uint32_t>(client.bottom)};
  SIZE o = rect_size(outer);
  s.outer_size = {static_cast<std::uint32_t>(o.cx), static_cast<std::uint32_t>(o.cy)};
  s.scale_factor = static_cast<double>(display_.window_dpi(hwnd)) / kDefaultDpi;
  s.maximized = IsZoomed(hwnd);
  s.minimized = IsIconic(hwnd);
  s.fullscreen = w->fullscreen.has_value();
  s.focused = GetForegroundWindow() == hwnd;
  s.visible = IsWindowVisible(hwnd);
  s.decorated = (style_bits & WS_CAPTION) == WS_CAPTION;
  s.resizable = (style_bits & WS_THICKFRAME) != 0;
  s.maximizable = (style_bits & WS_MAXIMIZEBOX) != 0;
  s.minimizable = (style_bits & WS_MINIMIZEBOX) != 0;
  UINT close_state = GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
  s.closable = close_state != static_cast<UINT>(-1) && !(close_state & (MF_GRAYED | MF_DISABLED));
  s.always_on_top = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  s.enabled = IsWindowEnabled(hwnd);
  s.theme = system_theme();
  int length = GetWindowTextLengthW(hwnd);
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), length + 1)));
  s.title = narrow(title);
  return s;
}

Result<platform::WebviewState> Win32Platform::webview_state(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  if (!w->webview) return Error{"the window has no web view"};
  RECT r = w->webview->bounds();
  SIZE size = rect_size(r);
  return platform::WebviewState{{r.left, r.top},
                                {static_cast<std::uint32_t>(std::max<LONG>(size.cx, 0)),
                                 static_cast<std::uint32_t>(std::max<LONG>(size.cy, 0))}};
}

Result<void> Win32Platform::toggle_maximize(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  ShowWindow(w->hwnd.get(), IsZoomed(w->hwnd.get()) ? SW_RESTORE : SW_MAXIMIZE);
  return {};
}

Result<void> Win32Platform::toggle_devtools(platform::WindowId window) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  if (!w->webview) return Error{"the window has no web view"};
  return w->webview->toggle_devtools();
}

}  // namespace casement::win32
