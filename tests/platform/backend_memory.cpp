// The headless backend: its loop is a task queue with no clock, and its windows are records.
// A step later goes to the back of the queue once for every 50 ms of its delay, so that steps
// keep their order in time. Its menus are the records of their snapshots, which no user can
// click. It runs no pages: the suite's page is played here in its stead, as the suite's page
// script would run it (contract_test.cpp), on the documents the backend mints at each load.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "contract.hpp"
#include "memory/backend.hpp"

namespace contract {
namespace {

casement::memory::MemoryPlatform& memory(platform::Platform& platform) {
  return static_cast<casement::memory::MemoryPlatform&>(platform);
}

std::string without_mnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::vector<ShownItem> shown(const std::vector<platform::NativeMenuItem>& items) {
  std::vector<ShownItem> out;
  for (const auto& item : items) {
    if (item.kind == platform::NativeItemKind::Separator) continue;
    ShownItem s{without_mnemonic(item.text), "", item.enabled, shown(item.children)};
    if (item.accelerator)
      s.accelerator = (item.accelerator->ctrl ? "Ctrl+" : "") + item.accelerator->key;
    out.push_back(std::move(s));
  }
  return out;
}

constexpr const char* kNoUser = "the headless backend shows no menu a user could choose from";

using nlohmann::json;

// The page's address and origin; the headless backend serves nothing, so nothing is fetched.
const Page kPage{"casement://localhost/contract.html", "casement://localhost"};

// The backend the page is played on.
casement::memory::MemoryPlatform* played_on = nullptr;

// A call of the window's page from the document it shows now, as the engine would report it.
platform::BridgeAnswer call_from_page(casement::memory::MemoryPlatform& memory,
                                      platform::WindowId window, const std::string& command,
                                      const std::string& payload, const std::string& transport) {
  auto& record = memory.windows().at(window);
  platform::BridgeCall call;
  call.transport = transport == "message" ? platform::BridgeTransport::Message
                                          : platform::BridgeTransport::CustomScheme;
  call.command = command;
  call.payload = payload;
  call.invoke_key = record.webview.invoke_key;
  call.caller = kPage.origin;
  call.webview_label = record.webview.label;
  call.window_label = record.label;
  call.document = record.document;
  call.top_document = true;
  return memory.host()->on_bridge_call(std::move(call));
}

// The suite's page script, at one load: "contract|loaded", then each call and what it heard.
// Its calls are the page's configuration, which the web view was made with.
void play_load(casement::memory::MemoryPlatform& memory, platform::WindowId window) {
  if (!memory.host()) return;
  const platform::DocumentId document = memory.windows().at(window).document;
  // The host may close the window or move its page on while it answers.
  auto still_here = [&] {
    auto it = memory.windows().find(window);
    return it != memory.windows().end() && it->second.document == document;
  };
  const json config = json::parse(memory.windows().at(window).webview.bridge_config);
  call_from_page(memory, window, "contract|loaded", "{}", "message");
  for (const auto& c : config.at("calls")) {
    if (!still_here()) return;
    if (c.at("command") == kEndPageCall || c.at("command") == kNavigationCall) continue;
    const std::string transport = c.at("transport");
    auto answer = call_from_page(memory, window, c.at("command"), c.at("payload"), transport);
    if (!still_here()) return;
    json heard;
    switch (answer.kind) {
      case platform::BridgeAnswer::Kind::Json: heard = {{"heard", json::parse(answer.body)}}; break;
      case platform::BridgeAnswer::Kind::Bytes: heard = {{"bytes", answer.body}}; break;
      case platform::BridgeAnswer::Kind::Rejected: heard = {{"rejected", answer.body}}; break;
      case platform::BridgeAnswer::Kind::Dropped: heard = {{"dropped", ""}}; break;
    }
    call_from_page(memory, window, "contract|heard", heard.dump(), transport);
  }
}

void play_page(casement::memory::MemoryPlatform& memory) {
  played_on = &memory;
  if (memory.on_load) return;
  memory.on_load = [&memory](platform::WindowId window) { play_load(memory, window); };
  // The page's runCallback says what arrived, from the document it arrived in.
  memory.page_hears = [&memory](platform::WindowId window,
                                const casement::memory::WindowRecord::Delivery& d) {
    memory.post([&memory, window, d] {
      // Which document hears it is the backend's to decide (deliver), not the page's.
      if (!memory.host() || !memory.windows().count(window)) return;
      call_from_page(memory, window, "contract|delivered",
                     json{{"id", d.callback}, {"payload", json::parse(d.payload)}}.dump(),
                     "message");
    });
  };
}

}  // namespace

void later(platform::Platform& platform, unsigned milliseconds, std::function<void()> step) {
  if (milliseconds < 50) return memory(platform).post(std::move(step));
  memory(platform).post([&platform, milliseconds, step = std::move(step)]() mutable {
    later(platform, milliseconds - 50, std::move(step));
  });
}

std::optional<std::vector<ShownItem>> shown_menu_bar(platform::Platform& platform,
                                                     platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.menu) return std::nullopt;
  return shown(it->second.menu->items);
}

Unable choose_in_menu_bar(platform::Platform&, platform::WindowId,
                          const std::vector<std::string>&) {
  return kNoUser;
}

Unable choose_in_popup(platform::Platform&, platform::WindowId, const std::string&) {
  return kNoUser;
}

std::optional<Page> page(platform::Platform& platform, std::string*) {
  play_page(memory(platform));
  return kPage;
}

// The calls are in the web view's bridge configuration already, where the page reads them.
void page_will_call(platform::Platform& platform, const platform::WebviewSpec&,
                    const std::vector<PageCall>&) {
  play_page(memory(platform));
}

Unable end_page(platform::Platform& platform, platform::WindowId window) {
  if (!memory(platform).end_page(window)) return "the window has no web view";
  return std::nullopt;
}

std::optional<int> page_loads(platform::Platform& platform, platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  return it == windows.end() ? 0 : it->second.loads;
}

std::optional<ShownNotice> shown_notice(platform::Platform& platform, platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.notice) return std::nullopt;
  const auto& n = *it->second.notice;
  return ShownNotice{n.heading, n.text, n.reload_label};
}

Unable press_notice_button(platform::Platform& platform, platform::WindowId window) {
  if (!memory(platform).press_notice_button(window)) return "the window shows no notice";
  return std::nullopt;
}

// The played page runs no scripts and has no keyboard: the backend's records are the witness.
std::optional<bool> engine_saw_script(const std::string& script) {
  if (!played_on) return false;
  for (const auto& [_, w] : played_on->windows())
    if (std::find(w.scripts.begin(), w.scripts.end(), script) != w.scripts.end()) return true;
  return false;
}

Unable why_no_navigation(platform::Platform&) { return std::nullopt; }

Unable navigate(platform::Platform& platform, platform::WindowId window) {
  if (!memory(platform).navigate(window)) return "the window has no web view";
  return std::nullopt;
}
void press_collector(platform::Platform&, platform::WindowId) {}
std::optional<std::vector<Arrival>> engine_deliveries(platform::Platform&, platform::WindowId) {
  return std::nullopt;
}

std::optional<bool> shows(platform::Platform&, platform::WindowId, platform::WindowSetting,
                          std::string* unable) {
  *unable = "the headless backend honours every setting by recording it; nothing shows";
  return std::nullopt;
}
std::optional<bool> engine_saw_key_combo(char letter) {
  if (!played_on) return false;
  for (const auto& [_, w] : played_on->windows())
    if (std::find(w.keystrokes.begin(), w.keystrokes.end(), letter) != w.keystrokes.end())
      return true;
  return false;
}

}  // namespace contract
