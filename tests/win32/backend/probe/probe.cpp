// Reads and drives another process's dialog the way a person would see and use it: finds the
// visible top-level "Error" dialog, reports its windows (class, text, style) and the colour of
// its icon as drawn on the screen, and presses its buttons or keys by posting the messages that
// clicks and key presses produce.
//
//   probe dump TIMEOUT_MS        JSON description of the dialog; exit 1 when none appears
//   probe ok|escape|close|link   one action on the dialog; exit 1 when there is none
//   probe windows CLASS          JSON list of the visible top-level windows of that class
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string json(const std::wstring& text) {
  std::string out = "\"";
  for (char c : utf8(text)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// Asks a window of another process, waiting at most two seconds for its answer.
LRESULT ask(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(hwnd, message, wparam, lparam, SMTO_ABORTIFHUNG, 2000, &answer))
    return 0;
  return static_cast<LRESULT>(answer);
}

// The text as WM_GETTEXT answers it, which works across processes.
std::wstring text_of(HWND hwnd) {
  LRESULT length = ask(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT got = ask(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

struct Search {
  std::wstring cls;
  std::wstring title;  // empty: any
  std::vector<HWND> found;
};

BOOL CALLBACK match_top_level(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(hwnd) || class_of(hwnd) != search->cls) return TRUE;
  if (!search->title.empty() && text_of(hwnd) != search->title) return TRUE;
  search->found.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> top_level(const std::wstring& cls, const std::wstring& title) {
  Search search{cls, title, {}};
  EnumWindows(match_top_level, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_dialog(DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    auto found = top_level(L"#32770", L"Error");
    if (!found.empty()) return found.front();
    if (GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(100);
  }
}

BOOL CALLBACK collect_child(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> list;
  EnumChildWindows(parent, collect_child, reinterpret_cast<LPARAM>(&list));
  return list;
}

// The share of strongly red pixels in a window's area of the screen, as the user sees it.
double red_share(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  int red = 0;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (int i = 0; i < w * h; ++i) {
    unsigned char b = p[i * 4], g = p[i * 4 + 1], rr = p[i * 4 + 2];
    if (rr > 150 && g < 110 && b < 110) ++red;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return static_cast<double>(red) / (w * h);
}

int dump(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(dialog, &pid);
  std::printf("{\"title\":%s,\"owner\":%s,\"pid\":%lu,\"width\":%ld,\"height\":%ld,\"children\":[",
              json(text_of(dialog)).c_str(), GetWindow(dialog, GW_OWNER) ? "true" : "false", pid,
              r.right - r.left, r.bottom - r.top);
  bool first = true;
  for (HWND child : children(dialog)) {
    LONG style = GetWindowLongW(child, GWL_STYLE);
    std::string extra;
    if (class_of(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
      bool has_icon = ask(child, STM_GETICON, 0, 0) != 0;
      // A dialog that just appeared may not have painted yet: look again for a while.
      double red = red_share(child);
      for (int i = 0; i < 50 && red == 0; ++i) {
        Sleep(100);
        red = red_share(child);
      }
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, ",\"icon\":%s,\"red_share\":%.3f",
                    has_icon ? "true" : "false", red);
      extra = buffer;
    }
    std::printf("%s{\"class\":%s,\"text\":%s,\"id\":%ld,\"style\":%ld,\"visible\":%s%s}",
                first ? "" : ",", json(class_of(child)).c_str(), json(text_of(child)).c_str(),
                static_cast<long>(GetDlgCtrlID(child)), static_cast<long>(style),
                IsWindowVisible(child) ? "true" : "false", extra.c_str());
    first = false;
  }
  std::printf("]}\n");
  return 0;
}

HWND child_of_class(HWND dialog, const wchar_t* cls) {
  for (HWND child : children(dialog))
    if (class_of(child) == cls) return child;
  return nullptr;
}

HWND ok_button(HWND dialog) {
  for (HWND child : children(dialog))
    if (class_of(child) == L"Button" && GetDlgCtrlID(child) == IDOK) return child;
  return nullptr;
}

int act(HWND dialog, const std::string& action) {
  if (action == "ok") {
    HWND ok = ok_button(dialog);
    if (!ok) return 1;
    PostMessageW(ok, BM_CLICK, 0, 0);
    return 0;
  }
  if (action == "escape") {
    // A real key press on the active dialog, as the user's keyboard gives it.
    SetForegroundWindow(dialog);
    for (int i = 0; i < 50 && GetForegroundWindow() != dialog; ++i) Sleep(100);
    if (GetForegroundWindow() != dialog) return 1;
    INPUT keys[2]{};
    for (int i = 0; i < 2; ++i) {
      keys[i].type = INPUT_KEYBOARD;
      keys[i].ki.wVk = VK_ESCAPE;
      keys[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC));
      keys[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
    }
    return SendInput(2, keys, sizeof(INPUT)) == 2 ? 0 : 1;
  }
  if (action == "close") {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (action == "link") {
    // A link control that gets the focus selects its first link; Enter then activates it,
    // as a keyboard user does.
    HWND link = child_of_class(dialog, L"SysLink");
    if (!link) return 1;
    PostMessageW(link, WM_SETFOCUS, 0, 0);
    PostMessageW(link, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(link, WM_KEYUP, VK_RETURN, 1 | (3u << 30));
    return 0;
  }
  std::fprintf(stderr, "unknown action %s\n", action.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: probe dump TIMEOUT_MS | ok | escape | close | link | windows CLASS\n");
    return 2;
  }
  std::string command = argv[1];
  if (command == "windows" && argc >= 3) {
    std::wstring cls(argv[2], argv[2] + std::strlen(argv[2]));
    auto found = top_level(cls, L"");
    std::printf("[");
    for (std::size_t i = 0; i < found.size(); ++i)
      std::printf("%s%s", i ? "," : "", json(text_of(found[i])).c_str());
    std::printf("]\n");
    return 0;
  }
  DWORD timeout = command == "dump" && argc >= 3 ? static_cast<DWORD>(std::atol(argv[2])) : 2000;
  HWND dialog = wait_for_dialog(timeout);
  if (!dialog) {
    std::fprintf(stderr, "no dialog\n");
    return 1;
  }
  if (command == "dump") return dump(dialog);
  return act(dialog, command);
}
