/*
 * Keeps the shell's windows in a vector in the order they were added and finds them by label,
 * platform id or web view label with a linear scan that yields the first match, or null when there
 * is none. WindowService holds read-only references to that table and to the platform, and answers
 * each question about a record by passing the record's id to the platform. Lookups and the service
 * depend on one table, so anything that changes the table can leave earlier pointers dangling.
 */
#include "core/windows.hpp"

#include <algorithm>

namespace casement::detail {

namespace {
// Returns a pointer to the first element that satisfies fits, or null. Because auto* follows the
// table's constness, the const overloads get const pointers from the same code.
template <class Table, class Fits>
auto* find_in(Table& windows, Fits fits) {
  auto it = std::find_if(windows.begin(), windows.end(), fits);
  return it == windows.end() ? nullptr : &*it;
}
}  // namespace

// Labels are not checked for uniqueness here, so if two records share a label the earlier one
// wins.
WindowRecord* WindowTable::by_label(std::string_view label) {
  return find_in(windows_, [&](const WindowRecord& w) { return w.label == label; });
}

const WindowRecord* WindowTable::by_label(std::string_view label) const {
  return find_in(windows_, [&](const WindowRecord& w) { return w.label == label; });
}

WindowRecord* WindowTable::by_id(platform::WindowId id) {
  return find_in(windows_, [&](const WindowRecord& w) { return w.id == id; });
}

const WindowRecord* WindowTable::by_id(platform::WindowId id) const {
  return find_in(windows_, [&](const WindowRecord& w) { return w.id == id; });
}

const WindowRecord* WindowTable::by_webview(std::string_view webview) const {
  return find_in(windows_, [&](const WindowRecord& w) { return w.webview_label == webview; });
}

// push_back may reallocate, which invalidates every pointer and reference returned before.
WindowRecord& WindowTable::add(WindowRecord record) {
  windows_.push_back(std::move(record));
  return windows_.back();
}

// Erasing keeps the other records in their order. An unknown id gives nullopt and leaves the table
// unchanged.
std::optional<WindowRecord> WindowTable::remove(platform::WindowId id) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const WindowRecord& w) { return w.id == id; });
  if (it == windows_.end()) return std::nullopt;
  WindowRecord record = std::move(*it);
  windows_.erase(it);
  return record;
}

std::vector<WindowRecord> WindowTable::take_all() {
  std::vector<WindowRecord> taken = std::move(windows_);
  // A moved-from vector is only valid, not guaranteed empty, so it is cleared explicitly.
  windows_.clear();
  return taken;
}

Result<platform::WindowState> WindowService::state(const WindowRecord& window) {
  return platform_.window_state(window.id);
}

Result<platform::WebviewState> WindowService::webview_state(const WindowRecord& window) {
  return platform_.webview_state(window.id);
}

std::optional<platform::Monitor> WindowService::monitor_of(const WindowRecord& window) {
  return platform_.window_monitor(window.id);
}

std::vector<platform::Monitor> WindowService::monitors() { return platform_.monitors(); }

std::optional<platform::Monitor> WindowService::primary_monitor() {
  return platform_.primary_monitor();
}

Result<platform::PhysicalPosition> WindowService::cursor_position() {
  return platform_.cursor_position();
}

Result<void> toggle_maximize(platform::Platform& platform, platform::WindowId window) {
  auto state = platform.window_state(window);
  // A failure to read the state is passed on unchanged.
  if (!state) return state.take_error();
  // This still counts as success even though nothing happens.
  if (!state->maximizable || !state->resizable) return {};
  return platform.toggle_maximize(window);
}

Result<void> WindowService::toggle_maximize(const WindowRecord& window) {
  return detail::toggle_maximize(platform_, window.id);
}

Result<void> WindowService::toggle_devtools(const WindowRecord& window) {
  if (!window.devtools) return {};
  return platform_.toggle_devtools(window.id);
}

}  // namespace casement::detail
