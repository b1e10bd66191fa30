// A Windows helper the WebView2 tests run beside the program under test: it finds the program's
// window and drives it the way a user or the system would (mouse clicks on the menu bar,
// resizing, WM_CLOSE, the error dialog's OK button), reads the window as another process sees
// it, reads its menu bar and icons through a reader hooked into the program, and reads what
// the page stand-in and the clipboard hold.
//
//   wv2_probe <command> [args...] [<command> [args...]]...
// Each command prints one JSON line; a failed wait prints {"error": ...} and exits 1.
#include <windows.h>

#include <knownfolders.h>
#include <shellscalingapi.h>
#include <shlobj.h>

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reader.hpp"

namespace {

using nlohmann::json;

// Converts UTF-16 to UTF-8 in two passes. The first call, given no buffer, returns the byte count
// n, and the second fills a string of exactly n bytes. Because the length is passed explicitly, no
// terminator is written or counted. Empty input returns early and skips both calls.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Reads the text of any window, including one owned by another process. The buffer is zero-filled,
// so a target abandoned after 2000 ms still yields an empty, terminated string. Longer texts are
// cut to 4095 characters.
std::wstring window_text(HWND hwnd) {
  wchar_t buffer[4096] = {};
  // WM_GETTEXT rather than GetWindowText, which does not ask windows of other processes.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return buffer;
}

// Names are cut to 255 characters, and the zeroed buffer gives an empty name if the call fails.
std::wstring class_name(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetClassNameW(hwnd, buffer, 256);
  return buffer;
}

// Carries a handle as an integer in JSON, so the hwnd values printed by wait-window, page-info and
// windows-of-class can be compared with one another.
std::uint64_t value(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// Prints one JSON object per line and flushes at once, so a reader of the pipe sees each answer
// when its command ends, not when the probe exits.
void print(const json& line) {
  std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Ends the whole run, so commands after the failing one in argv never run. Exit code 1 marks the
// last printed line as the failure.
[[noreturn]] void fail(const std::string& what) {
  print({{"error", what}});
  std::exit(1);
}

// Matches by class name alone. If several such windows exist, the one FindWindowW returns first is
// used.
HWND main_window() { return FindWindowW(L"casement-window", nullptr); }

// Fails at once with no waiting, unlike wait-window, for commands that cannot go on without the
// window.
HWND require_main() {
  HWND hwnd = main_window();
  if (!hwnd) fail("no program window");
  return hwnd;
}

// The page stand-in: the multi-line edit control inside the program's window.
HWND page_edit(HWND main) { return FindWindowExW(main, nullptr, L"Edit", nullptr); }

// Polls ready every 50 ms until it returns true or more than timeout_ms has passed. Ready is tried
// before any time is checked, so a zero timeout still gets one try. The unsigned subtraction stays
// correct when GetTickCount wraps. Example with 200 ms: tries at about 0, 50, 100, 150, 200 and
// 250, and after the failed try at 250 the elapsed 250 exceeds 200, so it returns false.
template <class F>
bool wait_for(DWORD timeout_ms, F ready) {
  DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(50);
  }
  return true;
}

// Uses the order [left, top, right, bottom], the same order click expects and the reader writes
// for "rect".
json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Focus is per thread, so it is asked of the program's window thread. Returns null if that thread
// has no focus or the query fails.
HWND focus_of(HWND main) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(main, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

// Holds the exact title to match going in and the first visible match coming out.
struct Found {
  HWND hwnd = nullptr;
  std::wstring title;
};

// Returning FALSE stops EnumWindows at the first visible top-level window whose text equals the
// title exactly.
BOOL CALLBACK find_titled(HWND hwnd, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  if (IsWindowVisible(hwnd) && window_text(hwnd) == found->title) {
    found->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Appends one {class, text} entry per window. EnumChildWindows visits descendants at every depth,
// not only direct children.
BOOL CALLBACK collect_child(HWND hwnd, LPARAM param) {
  auto* children = reinterpret_cast<json*>(param);
  children->push_back({{"class", utf8(class_name(hwnd))}, {"text", utf8(window_text(hwnd))}});
  return TRUE;
}

// With -1 the count includes the terminator, so the string is sized n and then cut to n-1. For
// example, "OK" gives n = 3 and a length of 2. A failed conversion returns 0 and leaves an empty
// string.
std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

// The program's menu bar and icons, read by our reader inside the program (see reader.cpp).
json read_window(HWND hwnd) {
  // Expects the reader DLL beside the probe's own executable: the path is kept up to its last
  // slash or backslash, and the file name is replaced.
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring reader = path;
  reader = reader.substr(0, reader.find_last_of(L"\\/") + 1) + L"wv2_reader.dll";
  // Static, so the module is loaded once per run; every later read_window call, such as
  // popup-click's polling, reuses that first result.
  static HMODULE module = LoadLibraryW(reader.c_str());
  // The hook needs the export's address in this process. The system maps the same module into the
  // hooked program and calls the same export there.
  auto proc = module ? reinterpret_cast<HOOKPROC>(
                           reinterpret_cast<void*>(GetProcAddress(module, "casement_probe_hook")))
                     : nullptr;
  if (!proc) fail("the reader module cannot be loaded: " + std::to_string(GetLastError()));
  // A named, pagefile-backed section of kReadingSize bytes that the reader opens by name. It must
  // exist before the request is posted, or the reader's OpenFileMappingW finds nothing and it sets
  // no event.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      casement_probe::kReadingSize, casement_probe::kReadingName);
  // A manual-reset event, created unset, which the reader sets after writing its reading.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, casement_probe::kDoneName);
  if (!mapping || !done) fail("no shared memory for the reading");
  auto* text = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  if (!text) fail("the shared memory cannot be mapped");
  // Clears the text and the event before hooking, so the wait below ends only on this request's
  // answer.
  text[0] = '\0';
  ResetEvent(done);
  // The hook is limited to the program window's thread. A WH_GETMESSAGE hook runs when that thread
  // takes a message from its queue, which is why the request is posted next.
  HHOOK hook =
      SetWindowsHookExW(WH_GETMESSAGE, proc, module, GetWindowThreadProcessId(hwnd, nullptr));
  if (!hook) fail("the reader cannot be hooked in: " + std::to_string(GetLastError()));
  // Both sides register the same name and so get the same message number. It is posted, not sent,
  // so it passes through the thread's queue where the hook sees it.
  PostMessageW(hwnd, RegisterWindowMessageW(casement_probe::kRequestMessage), 0, 0);
  // Waits up to 10 s. The hook is removed whether or not the reader answered.
  DWORD waited = WaitForSingleObject(done, 10000);
  UnhookWindowsHookEx(hook);
  if (waited != WAIT_OBJECT_0) fail("the reader did not answer");
  // Parses without exceptions (third argument false). Invalid text yields a discarded value, which
  // is rejected below.
  json reading = json::parse(text, nullptr, false);
  UnmapViewOfFile(text);
  CloseHandle(mapping);
  CloseHandle(done);
  // The reader writes an "error" object when its reading would not fit in kReadingSize.
  if (reading.is_discarded() || reading.contains("error")) fail("bad reading");
  // Stored alongside the reader's own "process" id, so the two processes can be told apart in the
  // output.
  reading["probe_process"] = GetCurrentProcessId();
  return reading;
}

// The entry whose text before any tab is `text`, with the mnemonic marks left in.
const json* find_item(const json& items, const std::string& text) {
  // The first match wins, and the returned pointer points into items, so it is valid only while
  // items lives. Text with no tab is compared whole, because find returns npos and substr then
  // keeps everything. An item without "text" counts as empty.
  for (const json& item : items) {
    std::string shown = item.value("text", "");
    if (shown.substr(0, shown.find('\t')) == text) return &item;
  }
  return nullptr;
}

// A left click at the middle of a screen rectangle [left, top, right, bottom].
void click(const json& rect) {
  // Finds the middle by integer division; for example, [100, 20, 160, 40] clicks at (130, 30).
  // These are screen pixels under the per-monitor awareness set in main.
  const int x = (rect[0].get<int>() + rect[2].get<int>()) / 2;
  const int y = (rect[1].get<int>() + rect[3].get<int>()) / 2;
  // The pointer rests for 100 ms before the press. Down and up go in separate SendInput calls 50
  // ms apart, and the final pause gives the program time to act on the click.
  SetCursorPos(x, y);
  Sleep(100);
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &press[0], sizeof(INPUT));
  Sleep(50);
  SendInput(1, &press[1], sizeof(INPUT));
  Sleep(100);
}

// Keys by name, for "key": modifiers joined by '+' before one key ("alt+space", "ctrl+a", "f10").
WORD key_code(const std::string& name) {
  // Names are matched exactly and in lowercase. Any other single letter or digit becomes its
  // uppercase character, which is its virtual-key code: "a" gives 'A' and "5" gives '5'. Anything
  // else fails the run.
  static const std::map<std::string, WORD> named = {
      {"alt", VK_MENU},      {"ctrl", VK_CONTROL}, {"shift", VK_SHIFT}, {"space", VK_SPACE},
      {"escape", VK_ESCAPE}, {"enter", VK_RETURN}, {"down", VK_DOWN},   {"up", VK_UP},
      {"left", VK_LEFT},     {"right", VK_RIGHT},  {"end", VK_END},     {"home", VK_HOME},
      {"f4", VK_F4},         {"f10", VK_F10}};
  if (auto it = named.find(name); it != named.end()) return it->second;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  fail("unknown key " + name);
}

// Typed as a user types it: each key down in order, then up in reverse, through the system.
void type_keys(const std::string& combo) {
  // Splits on '+', so "ctrl+shift+a" gives CTRL, SHIFT, A and a string with no '+' gives one key.
  // An empty piece, as in "ctrl++a", is looked up as "" and fails.
  std::vector<WORD> keys;
  for (std::size_t start = 0;;) {
    std::size_t plus = combo.find('+', start);
    keys.push_back(key_code(combo.substr(start, plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Takes 2n steps: steps below n press the keys in order, and later steps release them from last
  // to first. For ctrl+a (n = 2): step 0 presses CTRL, step 1 presses A, step 2 releases keys[1]
  // (A) and step 3 releases keys[0] (CTRL).
  for (std::size_t i = 0; i < 2 * keys.size(); ++i) {
    bool down = i < keys.size();
    WORD key = down ? keys[i] : keys[2 * keys.size() - 1 - i];
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // Sets the scan code alongside the virtual key. Without KEYEVENTF_SCANCODE the virtual key
    // still decides which key is sent.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(INPUT));
    Sleep(30);
  }
}

// Whether the program's window thread is in a menu's loop, and which.
json menu_mode(HWND main) {
  // If the query fails, the zeroed flags read as no menu mode. owner_is_window tells whether the
  // loop belongs to the main window rather than another window of that thread.
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
  return {{"in_menu", (info.flags & GUI_INMENUMODE) != 0},
          {"popup", (info.flags & GUI_POPUPMENUMODE) != 0},
          {"system", (info.flags & GUI_SYSTEMMENUMODE) != 0},
          {"owner_is_window", info.hwndMenuOwner == main}};
}

// arity is how many following argv entries the command consumes; run receives a pointer to the
// first of them.
struct Command {
  int arity;
  std::function<void(char** args)> run;
};

const std::map<std::string, Command>& commands() {
  // Built once on first use and looked up by exact command name.
  static const std::map<std::string, Command> table = {
      {"wait-window",
       {1,
        [](char** a) {
          // The window counts only once it is visible. The report also says whether it already
          // holds the foreground.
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
          // Does not fail on timeout: it prints focused false with the class that held focus at
          // the last try, or "" if nothing did.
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
          // Converts the edit's screen rectangle into the main window's client coordinates,
          // treating the RECT as its two corner points.
          MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&page), 2);
          RECT window{};
          GetWindowRect(main, &window);
          // The client origin's screen y minus the window's top gives the height of the caption,
          // menu bar and top border above the client area.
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
          // Sent, not posted, so the edit holds the text before the next command runs.
          SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
          print({{"cmd", "edit-set"}});
        }}},
      {"edit-get",
       {0,
        [](char**) {
          HWND edit = page_edit(require_main());
          // EM_GETSEL packs the start in the low word and the end in the high word, so positions
          // above 65535 do not fit.
          DWORD sel = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
          print({{"cmd", "edit-get"},
                 {"text", utf8(window_text(edit))},
                 {"selection", {LOWORD(sel), HIWORD(sel)}}});
        }}},
      {"edit-select",
       {2,
        [](char** a) {
          HWND edit = page_edit(require_main());
          // Takes start and end character positions; in an edit control, 0 and -1 select all the
          // text.
          SendMessageW(edit, EM_SETSEL, std::stoi(a[0]), std::stoi(a[1]));
          print({{"cmd", "edit-select"}});
        }}},
      {"clip-set",
       {1,
        [](char** a) {
          std::wstring text = widen(a[0]);
          // Another process may hold the clipboard open, so opening is retried for up to 2 s.
          if (!wait_for(2000, [] { return OpenClipboard(nullptr) != FALSE; }))
            fail("the clipboard cannot be opened");
          // Drops every format present, leaving only the CF_UNICODETEXT set below. The copy
          // includes the terminator, size + 1 wide characters.
          EmptyClipboard();
          HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
          std::wmemcpy(static_cast<wchar_t*>(GlobalLock(mem)), text.c_str(), text.size() + 1);
          GlobalUnlock(mem);
          // Once SetClipboardData succeeds, the system owns mem, so it is not freed here.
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
          // Copies the text into a std::wstring before unlocking, because the memory belongs to
          // the clipboard. If there is no text, the string stays empty.
          if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
          }
          CloseClipboard();
          print({{"cmd", "clip-get"}, {"text", utf8(text)}});
        }}},
      {"window-info",
       {0,
        [](char**) {
          HWND hwnd = require_main();
          RECT client{}, outer{};
          GetClientRect(hwnd, &client);
          GetWindowRect(hwnd, &outer);
          MONITORINFO monitor{};
          monitor.cbSize = sizeof(monitor);
          // Uses the monitor holding the window, or the primary one if none does. The work area
          // excludes taskbars and similar bars.
          GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
          print({{"cmd", "window-info"},
                 {"title", utf8(window_text(hwnd))},
                 {"class", utf8(class_name(hwnd))},
                 {"class_style", GetClassLongW(hwnd, GCL_STYLE)},
                 {"style", static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE))},
                 {"ex_style", static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE))},
                 {"client", rect_json(client)},
                 {"outer", rect_json(outer)},
                 {"work_area", rect_json(monitor.rcWork)},
                 {"monitor", rect_json(monitor.rcMonitor)},
                 {"has_menu", GetMenu(hwnd) != nullptr},
                 {"maximized", IsZoomed(hwnd) != FALSE},
                 {"dpi", GetDpiForWindow(hwnd)}});
        }}},
      {"monitors",
       {0,
        [](char**) {
          json list = json::array();
          // A lambda without captures converts to the callback type, and the list travels through
          // param. Only the horizontal effective DPI is reported.
          EnumDisplayMonitors(
              nullptr, nullptr,
              [](HMONITOR monitor, HDC, LPRECT, LPARAM param) -> BOOL {
                MONITORINFOEXW info{};
                info.cbSize = sizeof(info);
                GetMonitorInfoW(monitor, &info);
                UINT dpi_x = 0, dpi_y = 0;
                GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
                reinterpret_cast<json*>(param)->push_back(
                    {{"name", utf8(info.szDevice)},
                     {"rect", rect_json(info.rcMonitor)},
                     {"work", rect_json(info.rcWork)},
                     {"primary", (info.dwFlags & MONITORINFOF_PRIMARY) != 0},
                     {"dpi", dpi_x}});
                return TRUE;
              },
              reinterpret_cast<LPARAM>(&list));
          print({{"cmd", "monitors"}, {"monitors", list}});
        }}},
      {"set-cursor",
       {2,
        [](char** a) {
          // Reports where the cursor actually ended, which may differ from the request if the
          // point lies outside every screen.
          SetCursorPos(std::stoi(a[0]), std::stoi(a[1]));
          POINT at{};
          GetCursorPos(&at);
          print({{"cmd", "set-cursor"}, {"at", {at.x, at.y}}});
        }}},
      {"window-state",
       {0,
        [](char**) {
          HWND hwnd = require_main();
          POINT origin{0, 0};
          ClientToScreen(hwnd, &origin);
          print({{"cmd", "window-state"},
                 {"client_origin", {origin.x, origin.y}},
                 {"maximized", IsZoomed(hwnd) != FALSE},
                 {"minimized", IsIconic(hwnd) != FALSE},
                 {"visible", IsWindowVisible(hwnd) != FALSE},
                 {"enabled", IsWindowEnabled(hwnd) != FALSE},
                 {"foreground", GetForegroundWindow() == hwnd}});
        }}},
      {"read-window",
       {0,
        [](char**) {
          json reading = read_window(require_main());
          reading["cmd"] = "read-window";
          print(reading);
        }}},
      {"menu-click",
       {2,
        [](char** a) {
          // A user choosing an item with the mouse: a click on the bar's menu, then, once
          // that menu is open, a click on the item (texts before the tab).
          HWND main = require_main();
          // Takes the bar's rectangles from a reading made before the click. The menu's own items
          // get a rect only while it is open, hence the second reading once its window appears.
          json bar = read_window(main);
          const json* menu = find_item(bar["menus"], a[0]);
          if (!menu || !menu->contains("rect"))
            fail(std::string("no menu ") + a[0] + " on the bar");
          click((*menu)["rect"]);
          HWND popup = nullptr;
          if (!wait_for(5000, [&] {
                // Uses the window class the reader also takes as an open menu's window.
                popup = FindWindowW(L"#32768", nullptr);
                return popup && IsWindowVisible(popup);
              }))
            fail(std::string("the menu ") + a[0] + " did not open");
          json open = read_window(main);
          const json* opened = find_item(open["menus"], a[0]);
          const json* item = opened ? find_item((*opened)["items"], a[1]) : nullptr;
          if (!item || !item->contains("rect")) fail(std::string("no open item ") + a[1]);
          click((*item)["rect"]);
          // Waits for that menu window to hide, meaning the click ended the menu loop.
          if (!wait_for(5000, [&] { return !IsWindowVisible(popup); }))
            fail("the menu stayed open");
          print({{"cmd", "menu-click"}, {"menu", a[0]}, {"item", a[1]}, {"at", (*item)["rect"]}});
        }}},
      {"popup-click",
       {1,
        [](char** a) {
          // A click on an item of the open context menu, once it is open.
          HWND main = require_main();
          json reading;
          // Reads again and again until the reader reports an open popup as an array instead of
          // null, for up to 10 s.
          if (!wait_for(10000, [&] {
                reading = read_window(main);
                return reading["popup"].is_array();
              }))
            fail("no context menu opened");
          const json* item = find_item(reading["popup"], a[0]);
          if (!item || !item->contains("rect")) fail(std::string("no item ") + a[0]);
          click((*item)["rect"]);
          // If the menu window is already gone when looked up, the wait below succeeds at once.
          HWND popup = FindWindowW(L"#32768", nullptr);
          if (!wait_for(5000, [&] { return !popup || !IsWindowVisible(popup); }))
            fail("the context menu stayed open");
          reading["cmd"] = "popup-click";
          print(reading);
        }}},
      {"resize",
       {2,
        [](char** a) {
          // Sets the outer window size in physical pixels, not the client size. The position and Z
          // order are kept, and the window is not activated.
          SetWindowPos(require_main(), nullptr, 0, 0, std::stoi(a[0]), std::stoi(a[1]),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          print({{"cmd", "resize"}});
        }}},
      {"sleep", {1, [](char** a) { Sleep(std::stoul(a[0])); }}},
      {"key",
       {1,
        [](char** a) {
          // Sends the keys to whichever window has the keyboard focus, not necessarily the
          // program's.
          type_keys(a[0]);
          print({{"cmd", "key"}, {"keys", a[0]}});
        }}},
      {"wait-menu-mode",
       {2,
        [](char** a) {
          // Waits up to a[0] ms for the menu loop to be entered (a[1] "1") or left ("0").
          HWND main = require_main();
          // Any value other than "1" waits for the menu loop to be left.
          const bool want = std::string(a[1]) == "1";
          json mode;
          // On timeout, reached is false and mode holds the last reading.
          bool reached = wait_for(std::stoul(a[0]), [&] {
            mode = menu_mode(main);
            return mode["in_menu"].get<bool>() == want;
          });
          mode["cmd"] = "wait-menu-mode";
          mode["reached"] = reached;
          print(mode);
        }}},
      {"move",
       {2,
        [](char** a) {
          // Where a drag by the title bar would leave the window: dx, dy further on.
          HWND main = require_main();
          RECT r{};
          GetWindowRect(main, &r);
          // Adds the offsets to the current outer position; size, Z order and activation stay
          // unchanged.
          SetWindowPos(main, nullptr, r.left + std::stoi(a[0]), r.top + std::stoi(a[1]), 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          POINT origin{0, 0};
          ClientToScreen(main, &origin);
          print({{"cmd", "move"}, {"client_origin", {origin.x, origin.y}}});
        }}},
      {"drop-down",
       {1,
        [](char** a) {
          // The page's open drop-down list, once one is shown (waits up to a[0] ms).
          HWND list = nullptr;
          bool shown = wait_for(std::stoul(a[0]), [&] {
            // Searches top-level windows by class alone, without checking which process owns them.
            list = FindWindowW(L"CasementWebView2DoubleDropDown", nullptr);
            return list && IsWindowVisible(list);
          });
          RECT r{};
          // If no list is shown, the rect stays all zero.
          if (shown) GetWindowRect(list, &r);
          print({{"cmd", "drop-down"}, {"shown", shown}, {"rect", rect_json(r)}});
        }}},
      {"close",
       {0,
        [](char**) {
          // Posted, so the command returns at once without waiting for the program to handle or
          // refuse the close.
          PostMessageW(require_main(), WM_CLOSE, 0, 0);
          print({{"cmd", "close"}});
        }}},
      {"wait-dialog",
       {2,
        [](char** a) {
          Found found;
          found.title = widen(a[0]);
          if (!wait_for(std::stoul(a[1]), [&] {
                // EnumWindows runs again on every poll, and found.hwnd stays set once a match is
                // seen.
                EnumWindows(find_titled, reinterpret_cast<LPARAM>(&found));
                return found.hwnd != nullptr;
              }))
            fail("no dialog titled " + std::string(a[0]));
          json children = json::array();
          EnumChildWindows(found.hwnd, collect_child, reinterpret_cast<LPARAM>(&children));
          // Reports whether the program's window is still visible while the dialog is up.
          HWND program = main_window();
          print({{"cmd", "wait-dialog"},
                 {"class", utf8(class_name(found.hwnd))},
                 {"program_window_visible", program && IsWindowVisible(program)},
                 {"children", children}});
          // The user's answer: its OK button, else closing it.
          HWND ok = FindWindowExW(found.hwnd, nullptr, L"Button", L"OK");
          // Posted so the probe never blocks on the dialog, and nothing afterwards waits for it to
          // close.
          if (ok)
            PostMessageW(ok, BM_CLICK, 0, 0);
          else
            PostMessageW(found.hwnd, WM_CLOSE, 0, 0);
        }}},
      {"page-notice",
       {2,
        [](char** a) {
          // The shell's notice over a page whose process ended, once one is shown (waits up to
          // a[0] ms): its place and parts; with a[1] "press", its button is clicked.
          HWND main = require_main();
          HWND notice = nullptr;
          bool shown = wait_for(std::stoul(a[0]), [&] {
            // Searches only direct children of the main window.
            notice = FindWindowExW(main, nullptr, L"casement-page-notice", nullptr);
            return notice && IsWindowVisible(notice);
          });
          if (!shown) fail("no page notice is shown");
          json children = json::array();
          EnumChildWindows(notice, collect_child, reinterpret_cast<LPARAM>(&children));
          RECT r{}, client{};
          GetWindowRect(notice, &r);
          // Converts the notice's screen rectangle into the main window's client coordinates, to
          // compare with client.
          MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
          GetClientRect(main, &client);
          print({{"cmd", "page-notice"},
                 {"rect", rect_json(r)},
                 {"client", rect_json(client)},
                 {"children", children}});
          // Any other second argument leaves the notice as it is. The first child of class Button
          // is the one pressed.
          if (std::string(a[1]) == "press") {
            HWND button = FindWindowExW(notice, nullptr, L"Button", nullptr);
            if (!button) fail("the page notice has no button");
            PostMessageW(button, BM_CLICK, 0, 0);
          }
        }}},
      {"maximize",
       {0,
        [](char**) {
          // SW_MAXIMIZE also activates the window.
          ShowWindow(require_main(), SW_MAXIMIZE);
          print({{"cmd", "maximize"}});
        }}},
      {"minimize",
       {0,
        [](char**) {
          // SW_MINIMIZE also activates the next top-level window.
          ShowWindow(require_main(), SW_MINIMIZE);
          print({{"cmd", "minimize"}});
        }}},
      {"dialog-click",
       {3,
        [](char** a) {
          // A dialog box (class #32770) titled a[0] with a button a[1]: its texts, then a click
          // on the button, as the user's answer (waits up to a[2] ms for it).
          struct Search {
            // The title to match; found is reset before each poll so a stale handle never ends the
            // wait.
            std::wstring title;
            HWND found = nullptr;
          } search{widen(a[0])};
          if (!wait_for(std::stoul(a[2]), [&] {
                search.found = nullptr;
                EnumWindows(
                    [](HWND hwnd, LPARAM param) -> BOOL {
                      auto* s = reinterpret_cast<Search*>(param);
                      // Requires the dialog class, visibility and an exact title match.
                      if (IsWindowVisible(hwnd) && class_name(hwnd) == L"#32770" &&
                          window_text(hwnd) == s->title) {
                        s->found = hwnd;
                        return FALSE;
                      }
                      return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
              }))
            fail("no dialog titled " + std::string(a[0]));
          json children = json::array();
          EnumChildWindows(search.found, collect_child, reinterpret_cast<LPARAM>(&children));
          // Reads the owner, not the parent: a dialog's owner is the window it was shown for.
          HWND owner = GetWindow(search.found, GW_OWNER);
          print({{"cmd", "dialog-click"},
                 {"children", children},
                 {"owned_by_program_window", owner != nullptr && owner == main_window()}});
          // Matches the button text exactly, including any '&' marks.
          HWND button = FindWindowExW(search.found, nullptr, L"Button", widen(a[1]).c_str());
          if (!button) fail("no button " + std::string(a[1]));
          PostMessageW(button, BM_CLICK, 0, 0);
        }}},
      {"close-window",
       {2,
        [](char** a) {
          // The user closes the window of class a[0] titled a[1] (its close box's message).
          HWND hwnd = FindWindowW(widen(a[0]).c_str(), widen(a[1]).c_str());
          // Class and title must both match exactly, and no waiting is done.
          if (!hwnd) fail("no window of class " + std::string(a[0]) + " titled " + a[1]);
          // This is the message a close box sends; the window's default handling turns it into
          // WM_CLOSE.
          PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
          print({{"cmd", "close-window"}});
        }}},
      {"windows-of-class",
       {1,
        [](char** a) {
          // Every top-level window of class a[0], with what a user sees of it.
          struct Search {
            std::wstring cls;
            json found = json::array();
          } search{widen(a[0])};
          EnumWindows(
              [](HWND hwnd, LPARAM param) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(param);
                // Lists windows of the exact class whether visible or not.
                if (class_name(hwnd) != s.cls) return TRUE;
                RECT client{}, outer{};
                GetClientRect(hwnd, &client);
                GetWindowRect(hwnd, &outer);
                s.found.push_back({{"hwnd", value(hwnd)},
                                   {"title", utf8(window_text(hwnd))},
                                   {"client", rect_json(client)},
                                   {"outer", rect_json(outer)},
                                   {"visible", IsWindowVisible(hwnd) != FALSE},
                                   {"has_menu", GetMenu(hwnd) != nullptr},
                                   {"owner", value(GetWindow(hwnd, GW_OWNER))},
                                   {"style", static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE))},
                                   {"dpi", GetDpiForWindow(hwnd)}});
                return TRUE;
              },
              reinterpret_cast<LPARAM>(&search));
          print({{"cmd", "windows-of-class"}, {"windows", search.found}});
        }}},
      {"click-window",
       {2,
        [](char** a) {
          // A real click in the middle of the visible window of class a[0] (waits a[1] ms).
          HWND hwnd = nullptr;
          if (!wait_for(std::stoul(a[1]), [&] {
                // Matches the class only and ignores the title; the first match is used.
                hwnd = FindWindowW(widen(a[0]).c_str(), nullptr);
                return hwnd && IsWindowVisible(hwnd);
              }))
            fail("no window of class " + std::string(a[0]));
          RECT r{};
          GetWindowRect(hwnd, &r);
          // Reads the text before the click, since the click may close or change the window.
          std::string text = utf8(window_text(hwnd));
          click(rect_json(r));
          print({{"cmd", "click-window"}, {"text", text}, {"rect", rect_json(r)}});
        }}},
      {"known-folder",
       {0,
        [](char**) {
          PWSTR path = nullptr;
          // The folder belongs to the user the probe runs as, and the returned string is freed
          // with CoTaskMemFree after printing.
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
  // Sizes are read and set in the program's own physical pixels, whatever the scale; an
  // unaware probe would be handed coordinates scaled for it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Runs commands left to right, each consuming its arity of following arguments. For "wait-window
  // 5000 window-info", i goes 1, 3, then 4 and stops.
  for (int i = 1; i < argc;) {
    auto it = commands().find(argv[i]);
    if (it == commands().end()) fail(std::string("unknown command ") + argv[i]);
    // argc - i - 1 arguments remain after argv[i]; too few fails before the command runs.
    if (it->second.arity > argc - i - 1) fail(std::string("missing arguments for ") + argv[i]);
    it->second.run(argv + i + 1);
    i += 1 + it->second.arity;
  }
  return 0;
}
