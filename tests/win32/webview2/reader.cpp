// The probe's reader inside the program under test. Wine keeps menus and icons with the
// process that made them, so another process cannot walk a window's menu bar or look into
// its icons; the probe hooks this module into the program's window thread (a message hook
// with a module is loaded into the hooked thread's process), asks it to read, and gets the
// reading back through shared memory. The program itself is unchanged and unaware.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include <nlohmann/json.hpp>

#include "reader.hpp"

namespace {

using nlohmann::json;

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

json item_state(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return {{"error", GetLastError()}};
  return {{"id", info.wID},
          {"separator", (info.fType & MFT_SEPARATOR) != 0},
          {"enabled", (info.fState & (MFS_DISABLED | MFS_GRAYED)) == 0},
          {"checked", (info.fState & MFS_CHECKED) != 0}};
}

json read_menu(HWND hwnd, HMENU menu, int depth) {
  json items = json::array();
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const UINT position = static_cast<UINT>(i);
    wchar_t text[512] = {};
    GetMenuStringW(menu, position, text, 512, MF_BYPOSITION);
    json item = item_state(menu, position);
    item["text"] = utf8(text);
    // Where it is on the screen, for a click: known for the bar's items, and for a menu's
    // items while that menu is open.
    RECT place{};
    if (GetMenuItemRect(depth == 0 ? hwnd : nullptr, menu, position, &place))
      item["rect"] = {place.left, place.top, place.right, place.bottom};
    if (HMENU sub = GetSubMenu(menu, i); sub && depth < 8)
      item["items"] = read_menu(hwnd, sub, depth + 1);
    items.push_back(std::move(item));
  }
  return items;
}

json read_icon(HWND hwnd, WPARAM which) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
  if (!icon) return nullptr;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {{"error", GetLastError()}};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {{"width", bitmap.bmWidth}, {"height", bitmap.bmHeight}, {"bits", bitmap.bmBitsPixel}};
}

// An open context menu of this thread: its window, then its menu through MN_GETHMENU.
BOOL CALLBACK find_open_popup(HWND candidate, LPARAM param) {
  wchar_t name[16] = {};
  GetClassNameW(candidate, name, 16);
  if (std::wcscmp(name, L"#32768") == 0 && IsWindowVisible(candidate) &&
      GetWindowThreadProcessId(candidate, nullptr) == GetCurrentThreadId()) {
    *reinterpret_cast<HWND*>(param) = candidate;
    return FALSE;
  }
  return TRUE;
}

void answer(HWND hwnd) {
  json reading;
  HWND popup = nullptr;
  EnumWindows(find_open_popup, reinterpret_cast<LPARAM>(&popup));
  HMENU popup_menu =
      popup ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
  reading["popup"] = popup_menu ? read_menu(hwnd, popup_menu, 1) : json(nullptr);
  HMENU bar = GetMenu(hwnd);
  reading["menus"] = bar ? read_menu(hwnd, bar, 0) : json::array();
  reading["small_icon"] = read_icon(hwnd, ICON_SMALL);
  reading["big_icon"] = read_icon(hwnd, ICON_BIG);
  reading["process"] = GetCurrentProcessId();
  std::string text = reading.dump();

  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, casement_probe::kReadingName);
  HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, casement_probe::kDoneName);
  if (mapping && done) {
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, casement_probe::kReadingSize)) {
      if (text.size() >= casement_probe::kReadingSize) text = R"({"error":"reading too long"})";
      std::memcpy(view, text.c_str(), text.size() + 1);
      UnmapViewOfFile(view);
    }
    SetEvent(done);
  }
  if (mapping) CloseHandle(mapping);
  if (done) CloseHandle(done);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    casement_probe_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && wparam == PM_REMOVE) {
    auto* message = reinterpret_cast<MSG*>(lparam);
    static const UINT request = RegisterWindowMessageW(casement_probe::kRequestMessage);
    if (message->message == request && message->hwnd) {
      answer(message->hwnd);
      message->message = WM_NULL;  // the program never sees the request
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
