/*
 * Keeps each window as a WindowRecord in a map keyed by ids counted up from 1, and turns each
 * platform call into a change to that record plus, when a log path is set, one appended log line.
 * make_platform builds the backend from environment variables, and run hands control to the host's
 * on_ready and then drains the posted task queue. Calls that name an unknown window either return
 * an error or do nothing. close_window and end_page let a test play the user or the engine, and
 * they reach the host only while run is active.
 */
#include "memory/backend.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "casement/icon.hpp"

namespace casement::memory {

// Splits the variable on commas and sets a flag for each item that matches exactly, with no
// trimming. Unknown items, empty items and an unset variable are ignored, so "window,,gpu" sets
// only window.
Failures MemoryPlatform::failures_from_environment() {
  Failures f;
  const char* list = std::getenv("CASEMENT_MEMORY_FAIL");
  std::stringstream in(list ? list : "");
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "platform") f.platform = true;
    if (item == "window") f.window = true;
    if (item == "runtime") f.runtime = true;
  }
  return f;
}

// The file is opened anew in append mode for each line, so lines from earlier runs stay, and each
// line is written out when the temporary stream closes at the end of the statement.
void MemoryPlatform::log(const std::string& line) {
  if (log_path.empty()) return;
  std::ofstream(log_path, std::ios::app) << line << "\n";
}

// host_ is set before on_ready so that close_window and end_page can call back during it. It is
// cleared after the loop, so later calls no longer reach the host.
void MemoryPlatform::run(platform::Host& host) {
  host_ = &host;
  // A new run starts unquit even if quit was called before it.
  quit_ = false;
  log("ready");
  host.on_ready();
  // The scripted close is queued behind whatever on_ready posted, so those tasks run first. It is
  // skipped when on_ready has already quit.
  if (close_after_start && !quit_) {
    post([this] {
      // The ids are copied first because close_window erases entries from windows_, which would
      // break a loop over the map itself.
      std::vector<platform::WindowId> ids;
      for (auto& [id, _] : windows_) ids.push_back(id);
      for (auto id : ids) close_window(id);
    });
  }
  // The loop ends when quit is called or the queue runs dry. Tasks still queued at quit stay in
  // tasks_ and run after on_ready in a later run.
  while (!quit_ && !tasks_.empty()) {
    // The task is moved out and popped before it runs, so it can post further tasks without
    // disturbing itself.
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
  log("loop ended");
  host_ = nullptr;
}

// The full list is built once, from the integer values 0 through OtherSystems cast back to the
// enumeration.
std::span<const platform::WindowSetting> MemoryPlatform::honoured_settings() const {
  static const std::vector<platform::WindowSetting> every = [] {
    std::vector<platform::WindowSetting> all;
    for (int s = 0; s <= static_cast<int>(platform::WindowSetting::OtherSystems); ++s)
      all.push_back(static_cast<platform::WindowSetting>(s));
    return all;
  }();
  // When a test sets its own list, that list replaces the full one, and an empty list means no
  // setting is honoured.
  return honoured ? std::span<const platform::WindowSetting>(*honoured) : every;
}

Result<platform::WindowId> MemoryPlatform::create_window(const platform::WindowSpec& desc) {
  // This is checked before anything is recorded, so a failed creation leaves no record and uses up
  // no id.
  if (failures_.window) return Error{"the headless backend was told to fail window creation"};
  WindowRecord w;
  w.label = desc.config->label;
  w.title = desc.config->title;
  w.width = desc.config->width;
  w.height = desc.config->height;
  w.min_width = desc.config->min_width;
  w.min_height = desc.config->min_height;
  w.centered = desc.config->center;
  w.resizable = desc.config->resizable;
  w.maximizable = desc.config->maximizable;
  // Only whether an icon was given is kept, not its pixels.
  w.has_icon = desc.icon != nullptr;
  // Ids start at 1 and only grow, so the id of a closed window is not handed out again.
  platform::WindowId id = next_id_++;
  std::ostringstream line;
  // Missing minimum sizes print as 0 and bools print as 1 or 0, giving for example "window main
  // title=App size=800x600 min=0x0 centered=1 icon=0".
  line << "window " << w.label << " title=" << w.title << " size=" << w.width << "x" << w.height
       << " min=" << w.min_width.value_or(0) << "x" << w.min_height.value_or(0)
       << " centered=" << w.centered << " icon=" << w.has_icon;
  windows_.emplace(id, std::move(w));
  log(line.str());
  return id;
}

Result<void> MemoryPlatform::create_webview(platform::WindowId window,
                                            const platform::WebviewSpec& desc) {
  auto it = windows_.find(window);
  // The checks run in this order: unknown window, then the runtime failure, then an existing web
  // view. A test asking for the runtime failure therefore gets it only for a real window.
  if (it == windows_.end()) return Error{"no such window"};
  if (failures_.runtime)
    return Error{"Could not find the webview runtime, make sure it is installed"};
  if (it->second.has_webview) return Error{"the window has a web view already"};
  it->second.has_webview = true;
  it->second.webview = desc;
  // The first load counts as 1, and end_page and press_notice_button each add one per reload.
  it->second.loads = 1;
  // A missing data directory logs as <default>, and the bridge script is logged only as yes or no.
  log("webview " + desc.label + " url=" + desc.url +
      " data=" + (desc.data_directory ? desc.data_directory->string() : std::string("<default>")) +
      " script=" + (desc.bridge_script.empty() ? "no" : "yes"));
  return {};
}

void MemoryPlatform::destroy_window(platform::WindowId window) {
  // Unlike close_window, this does not tell the host. Unknown ids are ignored without a log line.
  if (windows_.erase(window)) log("destroyed " + std::to_string(window));
}

void MemoryPlatform::close_window(platform::WindowId window) {
  // Erasing first makes a second close of the same window a silent no-op, so on_window_destroyed
  // is reported at most once per window.
  if (!windows_.erase(window)) return;
  log("closed " + std::to_string(window));
  if (host_) host_->on_window_destroyed(window);
}

bool MemoryPlatform::end_page(platform::WindowId window, platform::PageEndReason reason) {
  auto it = windows_.find(window);
  // Without a web view, or outside run where there is no host to ask, nothing happens and false is
  // returned.
  if (it == windows_.end() || !it->second.has_webview || !host_) return false;
  log("page ended " + std::to_string(window));
  platform::PageEndAnswer answer = host_->on_page_ended({window, 0, reason});
  // The host may have closed the window meanwhile.
  it = windows_.find(window);
  // The lookup is redone because closing the window during on_page_ended erases the entry and
  // leaves the old iterator dangling. True still tells the test that a page ended.
  if (it == windows_.end()) return true;
  // A Reload answer counts one more load straight away. Any other action stores the answer as the
  // notice, which stays until press_notice_button.
  if (answer.action == platform::PageEndAnswer::Action::Reload) {
    ++it->second.loads;
    log("reloaded " + std::to_string(window));
  } else {
    log("notice " + std::to_string(window) + " " + answer.heading);
    it->second.notice = std::move(answer);
  }
  return true;
}

// Clearing the notice and counting a load stand for the page loading again, and the host is not
// told. A second press returns false because the notice is gone.
bool MemoryPlatform::press_notice_button(platform::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.notice) return false;
  it->second.notice.reset();
  ++it->second.loads;
  log("reloaded " + std::to_string(window));
  return true;
}

namespace {
// Writes the items as a bracketed comma list with separators as ---, for example
// [Open<Ctrl+O>,---,Quit(disabled)]. A submenu's children follow its text in nested brackets.
void describe(std::ostringstream& out, const std::vector<platform::NativeMenuItem>& items) {
  out << "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (i) out << ",";
    if (item.kind == platform::NativeItemKind::Separator) {
      out << "---";
      continue;
    }
    out << item.text;
    if (!item.enabled) out << "(disabled)";
    if (item.accelerator) {
      out << "<" << (item.accelerator->ctrl ? "Ctrl+" : "") << item.accelerator->key << ">";
    }
    if (item.kind == platform::NativeItemKind::Submenu) describe(out, item.children);
  }
  out << "]";
}
}  // namespace

// A null menu removes the window's menu. Otherwise the menu is copied into the record, so the log
// and record match the menu as it was at this call.
void MemoryPlatform::set_menu(platform::WindowId window, const platform::NativeMenu* menu) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  std::ostringstream line;
  line << "menu " << it->second.label << " ";
  if (menu) {
    it->second.menu = *menu;
    describe(line, menu->items);
  } else {
    it->second.menu.reset();
    line << "none";
  }
  log(line.str());
}

// Nothing is shown or chosen; only the window's existence is checked.
Result<void> MemoryPlatform::popup_menu(platform::WindowId window, const platform::NativeMenu&,
                                        std::optional<platform::PhysicalPosition>) {
  if (!windows_.count(window)) return Error{"no such window"};
  return {};
}

// Only the letter is kept, because Ctrl is implied.
void MemoryPlatform::send_key_combo(platform::WindowId window, char letter) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.keystrokes.push_back(letter);
  log(std::string("keys Ctrl+") + letter);
}

// Scripts are stored, not run. For an unknown window they are dropped without error.
void MemoryPlatform::evaluate_script(platform::WindowId window, const std::string& script) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.scripts.push_back(script);
}

void MemoryPlatform::deliver(platform::WindowId window, const platform::DocumentId& document,
                             std::uint32_t callback, const std::string& payload) {
  auto it = windows_.find(window);
  // A delivery is dropped silently for an unknown window, an empty document id or a document in
  // gone_documents. Otherwise it is appended in call order.
  if (it == windows_.end() || document.empty() || gone_documents.count(document)) return;
  it->second.deliveries.push_back({document, callback, payload});
}

Result<platform::WindowState> MemoryPlatform::window_state(platform::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return Error{"no such window"};
  platform::WindowState s;
  // Sizes come from the creation sizes, truncated to whole pixels (800.7 gives 800). Inner and
  // outer sizes are equal, and maximizing leaves both unchanged.
  s.inner_size = {static_cast<std::uint32_t>(it->second.width),
                  static_cast<std::uint32_t>(it->second.height)};
  s.outer_size = s.inner_size;
  s.maximized = it->second.maximized;
  s.resizable = it->second.resizable;
  s.maximizable = it->second.maximizable;
  s.visible = true;
  s.title = it->second.title;
  return s;
}

Result<platform::WebviewState> MemoryPlatform::webview_state(platform::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return Error{"no such window"};
  if (!it->second.has_webview) return Error{"the window has no web view"};
  // The web view fills the window from the origin at the window's creation size.
  return platform::WebviewState{{0, 0},
                                {static_cast<std::uint32_t>(it->second.width),
                                 static_cast<std::uint32_t>(it->second.height)}};
}

Result<void> MemoryPlatform::toggle_maximize(platform::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return Error{"no such window"};
  it->second.maximized = !it->second.maximized;
  return {};
}

Result<void> MemoryPlatform::toggle_devtools(platform::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return Error{"no such window"};
  // Only the web view's presence is checked. No devtools state is kept.
  if (!it->second.has_webview) return Error{"the window has no web view"};
  return {};
}

std::vector<platform::Monitor> MemoryPlatform::monitors() {
  // There is one fixed 1920x1080 monitor at scale 1.0, so primary_monitor and window_monitor both
  // return it.
  return {platform::Monitor{"headless", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 1.0}};
}

std::optional<platform::Monitor> MemoryPlatform::primary_monitor() { return monitors().front(); }

std::optional<platform::Monitor> MemoryPlatform::window_monitor(platform::WindowId window) {
  // Any existing window is reported on the single monitor.
  if (!windows_.count(window)) return std::nullopt;
  return monitors().front();
}

Result<platform::PhysicalPosition> MemoryPlatform::cursor_position() {
  return platform::PhysicalPosition{0, 0};
}

}  // namespace casement::memory

namespace casement::platform {

// The platform failure stops here before any backend exists, while the other failures are passed
// into the backend. The scripted close is on only when the variable's first character is 1.
Result<std::unique_ptr<Platform>> make_platform(const Context&) {
  auto failures = memory::MemoryPlatform::failures_from_environment();
  if (failures.platform) return Error{"the headless backend was told not to start"};
  auto p = std::make_unique<memory::MemoryPlatform>(failures);
  if (const char* log = std::getenv("CASEMENT_MEMORY_LOG")) p->log_path = log;
  if (const char* close = std::getenv("CASEMENT_MEMORY_CLOSE"))
    p->close_after_start = *close == '1';
  return std::unique_ptr<Platform>(std::move(p));
}

}  // namespace casement::platform
