#pragma once
// The shell's windows: the records the core keeps of them, and the window service that
// commands are given, which finds windows and asks the backend about them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casement/menu.hpp"
#include "casement/result.hpp"
#include "platform.hpp"

namespace casement::detail {

enum class WindowMenu { None, App, Own };

struct WindowRecord {
  std::string label;
  std::string webview_label;
  platform::WindowId id = 0;
  bool has_webview = false;
  WindowMenu menu = WindowMenu::None;
  MenuId own_menu = 0;
  bool devtools = false;  // whether the inspector may open, decided when the view was made
};

// The windows that exist, in the order they were made.
class WindowTable {
 public:
  const std::vector<WindowRecord>& all() const { return windows_; }
  std::span<WindowRecord> records() { return windows_; }
  bool empty() const { return windows_.empty(); }
  WindowRecord* by_label(std::string_view label);
  const WindowRecord* by_label(std::string_view label) const;
  WindowRecord* by_id(platform::WindowId id);
  const WindowRecord* by_id(platform::WindowId id) const;
  const WindowRecord* by_webview(std::string_view webview) const;
  // The reference holds until the next change of the table.
  WindowRecord& add(WindowRecord record);
  std::optional<WindowRecord> remove(platform::WindowId id);
  std::vector<WindowRecord> take_all();

 private:
  std::vector<WindowRecord> windows_;
};

// Maximizes the window, or restores it when maximized, unless the user could not do so
// either: a window that is not maximizable or not resizable stays as it is, as a double
// click on a title bar without a maximize button does nothing.
Result<void> toggle_maximize(platform::Platform& platform, platform::WindowId window);

// What commands may do with windows: find them, and ask the backend about them.
class WindowService {
 public:
  WindowService(const WindowTable& windows, platform::Platform& platform)
      : windows_(windows), platform_(platform) {}

  const std::vector<WindowRecord>& all() const { return windows_.all(); }
  const WindowRecord* by_label(std::string_view label) const { return windows_.by_label(label); }
  const WindowRecord* by_webview(std::string_view webview) const {
    return windows_.by_webview(webview);
  }

  Result<platform::WindowState> state(const WindowRecord& window);
  Result<platform::WebviewState> webview_state(const WindowRecord& window);
  std::optional<platform::Monitor> monitor_of(const WindowRecord& window);
  std::vector<platform::Monitor> monitors();
  std::optional<platform::Monitor> primary_monitor();
  Result<platform::PhysicalPosition> cursor_position();

  Result<void> toggle_maximize(const WindowRecord& window);
  // The inspector belongs to windows allowed one; elsewhere the toggle does nothing.
  Result<void> toggle_devtools(const WindowRecord& window);

 private:
  const WindowTable& windows_;
  platform::Platform& platform_;
};

}  // namespace casement::detail
