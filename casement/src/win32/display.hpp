#pragma once
// Displays and their scale: the DPI functions of newer Windows versions, looked up at
// run time so that the program still starts where they are missing.
#include <windows.h>

#include <optional>
#include <vector>

#include "platform.hpp"
#include "win32/handles.hpp"

namespace casement::win32 {

inline constexpr UINT kDefaultDpi = 96;

// Logical pixels at `dpi`, rounded to whole physical pixels.
int to_physical(double logical, UINT dpi);

class DisplayApi {
 public:
  static DisplayApi load();

  // Per-monitor awareness (version 2 where the system has it, else the older forms), so
  // that the window is laid out in physical pixels and told about DPI changes.
  void make_process_dpi_aware() const;

  UINT system_dpi() const;
  UINT monitor_dpi(HMONITOR monitor) const;
  UINT window_dpi(HWND window) const;
  // The outer rectangle of a window whose client area is `client`, the frame counted at
  // `dpi`; left and top are the frame's negative offsets.
  RECT frame_for_client(SIZE client, DWORD style, DWORD ex_style, bool menu, UINT dpi) const;

  std::optional<platform::Monitor> describe(HMONITOR monitor) const;
  std::vector<platform::Monitor> monitors() const;

 private:
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using SetAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
  using SetProcessDpiAwareFn = BOOL(WINAPI*)();
  using SetProcessAwarenessFn = HRESULT(WINAPI*)(int);
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

  UniqueModule shcore_;
  GetDpiForWindowFn get_dpi_for_window_ = nullptr;
  AdjustForDpiFn adjust_for_dpi_ = nullptr;
  SetAwarenessContextFn set_awareness_context_ = nullptr;
  SetProcessDpiAwareFn set_process_dpi_aware_ = nullptr;
  SetProcessAwarenessFn set_process_awareness_ = nullptr;
  GetDpiForMonitorFn get_dpi_for_monitor_ = nullptr;
};

// The apps' colour scheme the user chose (the AppsUseLightTheme setting); light when the
// setting is missing.
platform::WindowTheme system_theme();

}  // namespace casement::win32
