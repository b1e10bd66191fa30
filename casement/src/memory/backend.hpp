#pragma once
// The headless backend: windows and web views are records, the event loop is a task
// queue. It runs the real core through the real run routine in tests, and every step
// a native backend can fail can be made to fail here.
//
// What it implements ([x]) and what not ([ ]):
//   [x] the whole platform interface, as records
//   [x] every setting of platform::WindowSetting counts as honoured, since it records them
//       all, unless a test names fewer (`honoured`)
//   [x] documents as a test names them; deliveries to a document the test marked gone are
//       dropped (`gone_documents`)
//   [x] a page's end and the notice's button, when a test asks (end_page,
//       press_notice_button)
//   [ ] anything a user could see: no pixels, no pages, no scripts run
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform.hpp"

namespace casement::memory {

struct Failures {
  bool platform = false;  // the backend cannot start
  bool window = false;    // native window creation fails
  bool runtime = false;   // no web engine runtime
};

struct WindowRecord {
  std::string label;
  std::string title;
  double width = 0, height = 0;
  std::optional<double> min_width, min_height;
  bool centered = false;
  bool has_icon = false;
  bool has_webview = false;
  platform::WebviewSpec webview;
  std::optional<platform::NativeMenu> menu;
  bool maximized = false;
  bool resizable = true, maximizable = true;
  std::vector<std::string> scripts;  // evaluated in the page, in order
  // Payloads handed to page callbacks, in order, with the document each was addressed to;
  // none to a document the test has marked as gone.
  struct Delivery {
    platform::DocumentId document;
    std::uint32_t callback = 0;
    std::string payload;
  };
  std::vector<Delivery> deliveries;
  std::vector<char> keystrokes;      // Control+letter combinations sent
  int loads = 0;                     // the page's loads: the first, and each one again
  // The notice shown over the page after its process ended, until the page loads again.
  std::optional<platform::PageEndAnswer> notice;
};

class MemoryPlatform : public platform::Platform {
 public:
  explicit MemoryPlatform(Failures failures = {}) : failures_(failures) {}

  // Failures, a log file and a scripted close of every window after start, taken from
  // CASEMENT_MEMORY_FAIL (comma list of platform,window,runtime), CASEMENT_MEMORY_LOG and
  // CASEMENT_MEMORY_CLOSE=1. Only the headless test program reads them.
  static Failures failures_from_environment();

  platform::SchemeForm scheme_form() const override { return platform::SchemeForm::OwnScheme; }
  // Every setting, as it records them all, unless a test names fewer.
  std::span<const platform::WindowSetting> honoured_settings() const override;
  std::optional<std::vector<platform::WindowSetting>> honoured;
  void run(platform::Host& host) override;
  void quit() override { quit_ = true; }
  Result<platform::WindowId> create_window(const platform::WindowSpec& desc) override;
  Result<void> create_webview(platform::WindowId window,
                              const platform::WebviewSpec& desc) override;
  void destroy_window(platform::WindowId window) override;
  void set_menu(platform::WindowId window, const platform::NativeMenu* menu) override;
  Result<void> popup_menu(platform::WindowId window, const platform::NativeMenu& menu,
                          std::optional<platform::PhysicalPosition> at) override;
  void send_key_combo(platform::WindowId window, char letter) override;
  void evaluate_script(platform::WindowId window, const std::string& script) override;
  void deliver(platform::WindowId window, const platform::DocumentId& document,
               std::uint32_t callback, const std::string& payload) override;
  Result<platform::WindowState> window_state(platform::WindowId window) override;
  Result<platform::WebviewState> webview_state(platform::WindowId window) override;
  Result<void> toggle_maximize(platform::WindowId window) override;
  Result<void> toggle_devtools(platform::WindowId window) override;
  std::vector<platform::Monitor> monitors() override;
  std::optional<platform::Monitor> primary_monitor() override;
  std::optional<platform::Monitor> window_monitor(platform::WindowId window) override;
  Result<platform::PhysicalPosition> cursor_position() override;

  // Work for the loop, run in order after on_ready.
  void post(std::function<void()> task) { tasks_.push_back(std::move(task)); }
  // The user (or the window manager) closes a window.
  void close_window(platform::WindowId window);
  // The process behind the window's page ends unexpectedly; the backend does what the host
  // answers. False for a window without a web view.
  bool end_page(platform::WindowId window,
                platform::PageEndReason reason = platform::PageEndReason::Crashed);
  // The user presses the notice's button: the page loads again. False when none is shown.
  bool press_notice_button(platform::WindowId window);

  std::map<platform::WindowId, WindowRecord>& windows() { return windows_; }
  platform::Host* host() { return host_; }
  std::string log_path;
  bool close_after_start = false;
  // Documents a test has navigated away from: what is addressed to them is dropped, as a
  // native backend drops it.
  std::set<platform::DocumentId> gone_documents;

 private:
  void log(const std::string& line);
  Failures failures_;
  platform::Host* host_ = nullptr;
  bool quit_ = false;
  std::deque<std::function<void()>> tasks_;
  std::map<platform::WindowId, WindowRecord> windows_;
  platform::WindowId next_id_ = 1;
};

}  // namespace casement::memory
