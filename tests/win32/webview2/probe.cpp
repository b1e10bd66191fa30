// A Windows helper the WebView2 tests run beside the program under test: it finds the program's
// window and drives it the way a user or the system would (menu commands, WM_CLOSE, the error
// dialog's OK button) and reads what the page stand-in and the clipboard hold.
//
//   wv2_probe <command> [args...] [<command> [args...]]...
// Each command prints one JSON line; a failed wait prints {"error": ...} and exits 1.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring window_text(HWND hwnd) {
  wchar_t buffer[4096] = {};
  // WM_GETTEXT rather than GetWindowText, which does not ask windows of other processes.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return buffer;
}

std::wstring class_name(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetClassNameW(hwnd, buffer, 256);
  return buffer;
}

std::uint64_t value(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

void print(const json& line) {
  std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what) {
  print({{"error", what}});
  std::exit(1);
}

HWND main_window() { return FindWindowW(L"casement-window", nullptr); }

HWND require_main() {
  HWND hwnd = main_window();
  if (!hwnd) fail("no program window");
  return hwnd;
}

// The page stand-in: the multi-line edit control inside the program's window.
HWND page_edit(HWND main) { return FindWindowExW(main, nullptr, L"Edit", nullptr); }

template <class F>
bool wait_for(DWORD timeout_ms, F ready) {
  DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(50);
  }
  return true;
}

json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

HWND focus_of(HWND main) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(main, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

struct Found {
  HWND hwnd = nullptr;
  std::wstring title;
};

BOOL CALLBACK find_titled(HWND hwnd, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  if (IsWindowVisible(hwnd) && window_text(hwnd) == found->title) {
    found->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect_child(HWND hwnd, LPARAM param) {
  auto* children = reinterpret_cast<json*>(param);
  children->push_back({{"class", utf8(class_name(hwnd))}, {"text", utf8(window_text(hwnd))}});
  return TRUE;
}

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

struct Command {
  int arity;
  std::function<void(char** args)> run;
};

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"wait-window",
       {1,
        [](char** a) {
          HWND hwnd = nullptr;
          if (!wait_for(std::stoul(a[0]), [&] {
                hwnd = main_window();
                return hwnd && IsWindowVisible(hwnd);
              }))
            fail("the program's window did not appear");
          RECT client{};
          GetClientRect(hwnd, &client);
          print({{"cmd", "wait-window"},
                 {"hwnd", value(hwnd)},
                 {"title", utf8(window_text(hwnd))},
                 {"client", rect_json(client)},
                 {"has_menu", GetMenu(hwnd) != nullptr},
                 {"foreground", GetForegroundWindow() == hwnd}});
        }}},
      {"wait-page-focus",
       {1,
        [](char** a) {
          HWND main = require_main();
          HWND focus = nullptr;
          bool ok = wait_for(std::stoul(a[0]), [&] {
            focus = focus_of(main);
            return focus && focus == page_edit(main);
          });
          print({{"cmd", "wait-page-focus"},
                 {"focused", ok},
                 {"focus_class", utf8(focus ? class_name(focus) : L"")}});
        }}},
      {"page-info",
       {0,
        [](char**) {
          HWND main = require_main();
          HWND edit = page_edit(main);
          if (!edit) fail("no page control in the window");
          RECT client{}, page{};
          GetClientRect(main, &client);
          GetWindowRect(edit, &page);
          MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&page), 2);
          RECT window{};
          GetWindowRect(main, &window);
          POINT origin{0, 0};
          ClientToScreen(main, &origin);
          print({{"cmd", "page-info"},
                 {"edit", value(edit)},
                 {"client", rect_json(client)},
                 {"page", rect_json(page)},
                 {"visible", IsWindowVisible(edit) != FALSE},
                 {"client_top_below_window_top", origin.y - window.top}});
        }}},
      {"edit-set",
       {1,
        [](char** a) {
          HWND edit = page_edit(require_main());
          std::wstring text = widen(a[0]);
          SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
          print({{"cmd", "edit-set"}});
        }}},
      {"edit-get",
       {0,
        [](char**) {
          HWND edit = page_edit(require_main());
          DWORD sel = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
          print({{"cmd", "edit-get"},
                 {"text", utf8(window_text(edit))},
                 {"selection", {LOWORD(sel), HIWORD(sel)}}});
        }}},
      {"edit-select",
       {2,
        [](char** a) {
          HWND edit = page_edit(require_main());
          SendMessageW(edit, EM_SETSEL, std::stoi(a[0]), std::stoi(a[1]));
          print({{"cmd", "edit-select"}});
        }}},
      {"clip-set",
       {1,
        [](char** a) {
          std::wstring text = widen(a[0]);
          if (!wait_for(2000, [] { return OpenClipboard(nullptr) != FALSE; }))
            fail("the clipboard cannot be opened");
          EmptyClipboard();
          HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
          std::wmemcpy(static_cast<wchar_t*>(GlobalLock(mem)), text.c_str(), text.size() + 1);
          GlobalUnlock(mem);
          SetClipboardData(CF_UNICODETEXT, mem);
          CloseClipboard();
          print({{"cmd", "clip-set"}});
        }}},
      {"clip-get",
       {0,
        [](char**) {
          if (!wait_for(2000, [] { return OpenClipboard(nullptr) != FALSE; }))
            fail("the clipboard cannot be opened");
          std::wstring text;
          if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
          }
          CloseClipboard();
          print({{"cmd", "clip-get"}, {"text", utf8(text)}});
        }}},
      {"command",
       {1,
        [](char** a) {
          // A menu choice as the menu bar reports it. Menus belong to their process, so the
          // item's number comes from the caller (the double reads it inside the program).
          HWND main = require_main();
          UINT id = static_cast<UINT>(std::stoul(a[0]));
          PostMessageW(main, WM_COMMAND, MAKEWPARAM(id, 0), 0);
          print({{"cmd", "command"}, {"id", id}});
        }}},
      {"resize",
       {2,
        [](char** a) {
          SetWindowPos(require_main(), nullptr, 0, 0, std::stoi(a[0]), std::stoi(a[1]),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          print({{"cmd", "resize"}});
        }}},
      {"sleep", {1, [](char** a) { Sleep(std::stoul(a[0])); }}},
      {"close",
       {0,
        [](char**) {
          PostMessageW(require_main(), WM_CLOSE, 0, 0);
          print({{"cmd", "close"}});
        }}},
      {"wait-dialog",
       {2,
        [](char** a) {
          Found found;
          found.title = widen(a[0]);
          if (!wait_for(std::stoul(a[1]), [&] {
                EnumWindows(find_titled, reinterpret_cast<LPARAM>(&found));
                return found.hwnd != nullptr;
              }))
            fail("no dialog titled " + std::string(a[0]));
          json children = json::array();
          EnumChildWindows(found.hwnd, collect_child, reinterpret_cast<LPARAM>(&children));
          HWND program = main_window();
          print({{"cmd", "wait-dialog"},
                 {"class", utf8(class_name(found.hwnd))},
                 {"program_window_visible", program && IsWindowVisible(program)},
                 {"children", children}});
          // The user's answer: its OK button, else closing it.
          HWND ok = FindWindowExW(found.hwnd, nullptr, L"Button", L"OK");
          if (ok)
            PostMessageW(ok, BM_CLICK, 0, 0);
          else
            PostMessageW(found.hwnd, WM_CLOSE, 0, 0);
        }}},
      {"known-folder",
       {0,
        [](char**) {
          PWSTR path = nullptr;
          if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)))
            fail("no LocalAppData folder");
          print({{"cmd", "known-folder"}, {"local_app_data", utf8(path)}});
          CoTaskMemFree(path);
        }}},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc;) {
    auto it = commands().find(argv[i]);
    if (it == commands().end()) fail(std::string("unknown command ") + argv[i]);
    if (it->second.arity > argc - i - 1) fail(std::string("missing arguments for ") + argv[i]);
    it->second.run(argv + i + 1);
    i += 1 + it->second.arity;
  }
  return 0;
}
