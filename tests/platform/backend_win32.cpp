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

// How many documents the engine had made before the case's web view.
std::size_t& loads_from() {
  static std::size_t count = 0;
  return count;
}

constexpr wchar_t kNoticeClass[] = L"casement-page-notice";

HWND notice_window(HWND parent) {
  HWND found = nullptr;
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM out) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) != kNoticeClass || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

std::string text_of(HWND hwnd) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  return casement::narrow(text);
}

std::string class_of(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return casement::narrow(name);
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
  std::size_t line = 1;  // the index of the next line, and of its answer
  for (const auto& call : calls) {
    if (call.command == kEndPageCall) {
      out << json{{"process_failed", "render"}}.dump() << "\n";
      ++line;
      continue;
    }
    const std::string transport = call.transport == "message" ? "message" : "scheme";
    out << json{{"command", call.command}, {"body", call.payload}, {"transport", transport}}.dump()
        << "\n";
    // As the suite's page script does: what the call was answered, passed on.
    const std::string heard = R"({"heard": $answer[)" + std::to_string(line) + "]}";
    out << json{{"command", "contract|heard"}, {"body", heard}, {"transport", transport}}.dump()
        << "\n";
    line += 2;
  }
  // The page's loads are counted from here on.
  loads_from() = engine_events("document-created").size();
  // Each file is a list of its own for the double: the next web view plays this one.
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", file.wstring().c_str());
}

Unable end_page(platform::Platform&, platform::WindowId) {
  // The double fails the render process at the page's kEndPageCall lines.
  return std::nullopt;
}

std::optional<int> page_loads(platform::Platform&, platform::WindowId) {
  int loads = 0;
  auto documents = engine_events("document-created");
  for (std::size_t i = loads_from(); i < documents.size(); ++i)
    if (documents[i].value("uri", "") == "https://contract.example/contract.html") ++loads;
  return loads;
}

std::optional<ShownNotice> shown_notice(platform::Platform& platform, platform::WindowId window) {
  HWND hwnd = handle(platform, window);
  HWND notice = hwnd ? notice_window(hwnd) : nullptr;
  if (!notice) return std::nullopt;
  ShownNotice shown;
  std::vector<std::string> statics;
  for (HWND child : children_of(notice)) {
    if (_stricmp(class_of(child).c_str(), "Button") == 0)
      shown.button = text_of(child);
    else if (_stricmp(class_of(child).c_str(), "Static") == 0)
      statics.push_back(text_of(child));
  }
  if (!statics.empty()) shown.heading = statics[0];
  if (statics.size() > 1) shown.text = statics[1];
  return shown;
}

Unable press_notice_button(platform::Platform& platform, platform::WindowId window) {
  HWND hwnd = handle(platform, window);
  HWND notice = hwnd ? notice_window(hwnd) : nullptr;
  if (!notice) return "the window shows no notice";
  for (HWND child : children_of(notice)) {
    if (_stricmp(class_of(child).c_str(), "Button") != 0) continue;
    // What the button tells its parent when it is clicked.
    PostMessageW(notice, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                 reinterpret_cast<LPARAM>(child));
    return std::nullopt;
  }
  return "the notice has no button";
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

namespace contract {

Unable why_no_navigation(platform::Platform&) {
  return "the WebView2 double's page goes to a new document only where its calls say, and runs "
         "no script of the suite's to witness a delivery";
}

Unable navigate(platform::Platform&, platform::WindowId) {
  return "the WebView2 double's page goes to a new document only where its calls say, and runs "
         "no script of the suite's to witness a delivery";
}
void press_collector(platform::Platform&, platform::WindowId) {}

// Both settings end up in the browser arguments the double's environment was made with.
std::optional<bool> shows(platform::Platform&, platform::WindowId, platform::WindowSetting setting,
                          std::string* unable) {
  auto made = engine_events("create-environment");
  if (made.empty()) {
    *unable = "the engine made no environment";
    return std::nullopt;
  }
  const std::string arguments = made.back().value("browser_arguments", "");
  switch (setting) {
    case platform::WindowSetting::ProxyUrl:
      return arguments.find("--proxy-server=http://proxy.contract.example:3128") !=
             std::string::npos;
    case platform::WindowSetting::AdditionalBrowserArgs:
      return arguments.find("--contract-argument") != std::string::npos;
    default:
      *unable = "the Win32 backend does not honour it";
      return std::nullopt;
  }
}

}  // namespace contract
