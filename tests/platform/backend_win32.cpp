// Win32: a step later is a thread timer; menus are read from the window's menu handles and
// chosen as the system reports a click (WM_COMMAND for the menu bar, the item's mnemonic
// typed into an open context menu). The web view's engine is the WebView2 test double
// (tests/fixtures/webview2-double), which runs no script: it plays the page's bridge calls
// from a file of request lines, and its log shows which scripts and keys reached the page.
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "casement/system.hpp"
#include "contract.hpp"
#include "win32/backend.hpp"

namespace contract {
namespace {

using nlohmann::json;

std::map<UINT_PTR, std::function<void()>>& steps() {
  static std::map<UINT_PTR, std::function<void()>> pending;
  return pending;
}

std::filesystem::path temp_file(const std::string& name) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return std::filesystem::path(folder) /
         ("casement-contract-" + std::to_string(GetCurrentProcessId()) + "-" + name);
}

// The double's log is named once for the process, before the double is loaded; the runtime
// is the double's files in the fixed-version layout, in the build tree (CMake puts them
// there), named as Wine sees the Unix path.
const std::filesystem::path& engine_log() {
  static const std::filesystem::path path = [] {
    auto p = temp_file("engine.log");
    std::filesystem::remove(p);
    SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_LOG", p.wstring().c_str());
    std::wstring runtime = L"Z:" + casement::widen(CASEMENT_CONTRACT_RUNTIME);
    for (auto& c : runtime)
      if (c == L'/') c = L'\\';
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.c_str());
    return p;
  }();
  return path;
}

std::vector<json> engine_events(const char* kind) {
  std::vector<json> out;
  std::ifstream in(engine_log());
  std::string line;
  while (std::getline(in, line)) {
    json event = json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == kind) out.push_back(std::move(event));
  }
  return out;
}

HWND handle(platform::Platform& platform, platform::WindowId window) {
  return static_cast<casement::win32::Win32Platform&>(platform).window_handle(window);
}

struct MenuEntry {
  std::wstring text;  // as the menu holds it: "&File", "Say &hello\tCtrl+H"
  UINT id = 0;
  HMENU submenu = nullptr;
  bool enabled = true;
};

std::vector<MenuEntry> entries(HMENU menu) {
  std::vector<MenuEntry> out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) continue;
    out.push_back({text, info.wID, info.hSubMenu, !(info.fState & MFS_DISABLED)});
  }
  return out;
}

// "Say &hello\tCtrl+H" as shown: "Say hello" beside "Ctrl+H".
ShownItem shown(const MenuEntry& entry) {
  ShownItem s;
  std::wstring text = entry.text, accelerator;
  if (auto tab = text.find(L'\t'); tab != std::wstring::npos) {
    accelerator = text.substr(tab + 1);
    text.resize(tab);
  }
  std::wstring plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  s.text = casement::narrow(plain);
  s.accelerator = casement::narrow(accelerator);
  s.enabled = entry.enabled;
  return s;
}

std::vector<ShownItem> shown_items(HMENU menu) {
  std::vector<ShownItem> out;
  for (const auto& entry : entries(menu)) {
    ShownItem s = shown(entry);
    if (entry.submenu) s.items = shown_items(entry.submenu);
    out.push_back(std::move(s));
  }
  return out;
}

wchar_t mnemonic(const std::wstring& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return static_cast<wchar_t>(std::towlower(text[i + 1]));
    ++i;
  }
  return 0;
}

// The context menu window this thread shows, if any.
HWND open_menu_window() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (std::wstring(name) == L"#32768" && IsWindowVisible(hwnd)) {
          *reinterpret_cast<HWND*>(out) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Types the item's mnemonic into the open context menu once it is on screen, as a user who
// picks it from the keyboard; the menu's own loop runs our timers while it is open.
void type_into_popup(platform::Platform& platform, std::string text, int tries) {
  HWND menu_window = open_menu_window();
  HMENU menu =
      menu_window ? reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0)) : nullptr;
  if (!menu) {
    if (tries > 0)
      later(platform, 50, [&platform, text, tries] { type_into_popup(platform, text, tries - 1); });
    return;
  }
  for (const auto& entry : entries(menu)) {
    if (shown(entry).text != text) continue;
    PostMessageW(menu_window, WM_CHAR, mnemonic(entry.text), 1);
    return;
  }
}

}  // namespace

void later(platform::Platform&, unsigned milliseconds, std::function<void()> step) {
  UINT_PTR timer = SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = steps().find(id);
    if (it == steps().end()) return;
    auto next = std::move(it->second);
    steps().erase(it);
    next();
  });
  steps()[timer] = std::move(step);
}

std::optional<std::vector<ShownItem>> shown_menu_bar(platform::Platform& platform,
                                                     platform::WindowId window) {
  HWND hwnd = handle(platform, window);
  HMENU bar = hwnd ? GetMenu(hwnd) : nullptr;
  if (!bar) return std::nullopt;
  return shown_items(bar);
}

Unable choose_in_menu_bar(platform::Platform& platform, platform::WindowId window,
                          const std::vector<std::string>& path) {
  HWND hwnd = handle(platform, window);
  HMENU menu = hwnd ? GetMenu(hwnd) : nullptr;
  if (!menu) return "the window has no menu bar";
  std::optional<MenuEntry> item;
  for (const auto& text : path) {
    if (!menu) return "no submenu holds " + text;
    item.reset();
    for (const auto& entry : entries(menu))
      if (shown(entry).text == text) item = entry;
    if (!item) return "no menu item " + text;
    menu = item->submenu;
  }
  if (!item || item->submenu) return "the path names no item";
  // What the system sends the window when the user clicks the item.
  PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(item->id, 0), 0);
  return std::nullopt;
}

Unable choose_in_popup(platform::Platform& platform, platform::WindowId, const std::string& text) {
  type_into_popup(platform, text, 100);
  return std::nullopt;
}

std::optional<Page> page(platform::Platform&, std::string*) {
  // The double serves another site's page itself, with no network.
  return Page{"https://contract.example/contract.html", "https://contract.example"};
}

void page_will_call(platform::Platform&, const platform::WebviewSpec&,
                    const std::vector<PageCall>& calls) {
  (void)engine_log();  // before the double is loaded
  static int next = 0;
  auto file = temp_file("calls-" + std::to_string(next++) + ".jsonl");
  std::ofstream out(file, std::ios::trunc);
  out << json{{"command", "contract|loaded"}, {"body", "{}"}, {"transport", "message"}}.dump()
      << "\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string transport = calls[i].transport == "message" ? "message" : "scheme";
    out << json{{"command", calls[i].command}, {"body", calls[i].payload}, {"transport", transport}}
               .dump()
        << "\n";
    // As the suite's page script does: what the call was answered, passed on.
    const std::string heard = R"({"heard": $answer[)" + std::to_string(1 + 2 * i) + "]}";
    out << json{{"command", "contract|heard"}, {"body", heard}, {"transport", transport}}.dump()
        << "\n";
  }
  // Each file is a list of its own for the double: the next web view plays this one.
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", file.wstring().c_str());
}

std::optional<bool> engine_saw_script(const std::string& script) {
  for (const auto& e : engine_events("execute-script"))
    if (e.value("script", "") == script &&
        e.value("document_uri", "") == "https://contract.example/contract.html" &&
        !e.value("error_page", true))
      return true;
  return false;
}

std::optional<bool> engine_saw_key_combo(char letter) {
  // Keys with Control held are offered to the host first; one it left reached the page.
  const unsigned key = static_cast<unsigned>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& e : engine_events("accelerator-key"))
    if (e.value("message", 0u) == WM_KEYDOWN && e.value("key", 0u) == key &&
        !e.value("handled", true))
      return true;
  return false;
}

}  // namespace contract
