// The headless backend: its loop is a task queue with no clock, and its windows are records.
// A step later goes to the back of the queue once for every 50 ms of its delay, so that steps
// keep their order in time. Its menus are the records of their snapshots, which no user can
// click; it runs no pages.
#include "contract.hpp"
#include "memory/backend.hpp"

namespace contract {
namespace {

// Every function here assumes the platform is the headless one; the cast does not check this.
casement::memory::MemoryPlatform& memory(platform::Platform& platform) {
  return static_cast<casement::memory::MemoryPlatform&>(platform);
}

// An '&' is skipped and the character after it kept, so "Say &hello" becomes "Say hello" and "&&"
// becomes "&". A trailing '&' stays as it is.
std::string without_mnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Separators are dropped and children read recursively; Ctrl is the only modifier written, so ctrl
// with key "H" reads "Ctrl+H".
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

// Both choose functions return this, since these menus can only be read.
constexpr const char* kNoUser = "the headless backend shows no menu a user could choose from";

}  // namespace

// Every full 50 ms costs one more trip through the queue. For example, 120 ms posts a step that
// asks for 70, which posts one for 20, which posts the step itself: it runs on the third pass.
void later(platform::Platform& platform, unsigned milliseconds, std::function<void()> step) {
  if (milliseconds < 50) return memory(platform).post(std::move(step));
  // The platform is captured by reference and must outlive the queued steps.
  memory(platform).post([&platform, milliseconds, step = std::move(step)]() mutable {
    later(platform, milliseconds - 50, std::move(step));
  });
}

std::optional<std::vector<ShownItem>> shown_menu_bar(platform::Platform& platform,
                                                     platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  // Nullopt for an unknown window, or for one without a menu.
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

std::optional<Page> page(platform::Platform&, std::string* unable) {
  *unable = "the headless backend runs no pages and no scripts (memory/backend.hpp)";
  return std::nullopt;
}

void page_will_call(platform::Platform&, const platform::WebviewSpec&,
                    const std::vector<PageCall>&) {}

Unable end_page(platform::Platform& platform, platform::WindowId window) {
  // Any false from the platform's end_page is reported with this message.
  if (!memory(platform).end_page(window)) return "the window has no web view";
  return std::nullopt;
}

std::optional<int> page_loads(platform::Platform& platform, platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  // An unknown window reports 0 loads rather than nullopt.
  return it == windows.end() ? 0 : it->second.loads;
}

std::optional<ShownNotice> shown_notice(platform::Platform& platform, platform::WindowId window) {
  auto& windows = memory(platform).windows();
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.notice) return std::nullopt;
  const auto& n = *it->second.notice;
  // The notice's reload label is shown as its button text.
  return ShownNotice{n.heading, n.text, n.reload_label};
}

Unable press_notice_button(platform::Platform& platform, platform::WindowId window) {
  if (!memory(platform).press_notice_button(window)) return "the window shows no notice";
  return std::nullopt;
}

std::optional<bool> engine_saw_script(const std::string&) { return std::nullopt; }

Unable why_no_navigation(platform::Platform&) {
  return "the headless backend runs no pages (memory/backend.hpp)";
}

Unable navigate(platform::Platform&, platform::WindowId) {
  return "the headless backend runs no pages (memory/backend.hpp)";
}
// There is no page, so there is nothing to collect.
void press_collector(platform::Platform&, platform::WindowId) {}

std::optional<bool> shows(platform::Platform&, platform::WindowId, platform::WindowSetting,
                          std::string* unable) {
  *unable = "the headless backend honours every setting by recording it; nothing shows";
  // Settings are only recorded here, so there is nothing to read back.
  return std::nullopt;
}
std::optional<bool> engine_saw_key_combo(char) { return std::nullopt; }

}  // namespace contract
