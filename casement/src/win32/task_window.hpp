#pragma once
// Work the backend runs later on the UI thread, from its message loop: a hidden message-only
// window of its own. Used where running at once would be wrong (a dialog's modal loop inside
// an engine's event handler) and where the news comes on another thread (the system's
// network-change callback). Tasks still queued when the window goes are dropped with it.
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "casement/result.hpp"

namespace casement::win32 {

class TaskWindow {
 public:
  // On the UI thread.
  static Result<std::unique_ptr<TaskWindow>> create();
  ~TaskWindow();
  TaskWindow(const TaskWindow&) = delete;
  TaskWindow& operator=(const TaskWindow&) = delete;

  // From any thread: runs `task` on the UI thread once the loop gets to it.
  void post(std::function<void()> task);
  // On the UI thread: runs `task` once after `ms` milliseconds; the number cancels it.
  UINT_PTR after(UINT ms, std::function<void()> task);
  void cancel(UINT_PTR timer);

 private:
  TaskWindow() = default;
  static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
  void run_posted();
  void run_timer(UINT_PTR timer);

  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR next_timer_ = 1;
};

}  // namespace casement::win32
