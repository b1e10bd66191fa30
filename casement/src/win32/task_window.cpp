/*
 * Runs deferred work on the UI thread through a hidden message-only window. post() queues tasks
 * under a mutex from any thread and posts one message only when the queue was empty; handling that
 * message drains everything queued so far. after() arms a numbered timer whose WM_TIMER runs its
 * task once and forgets it. The window's user data points back at the object.
 */
#include "win32/task_window.hpp"

#include <utility>

#include "casement/system.hpp"

namespace casement::win32 {
namespace {

constexpr const wchar_t* kClass = L"casement-tasks";
constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

Result<std::unique_ptr<TaskWindow>> TaskWindow::create() {
  // Registered once per process; a failed registration stays cached as 0, so each later create()
  // fails too.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TaskWindow::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc);
  }();
  if (!atom) return Error{"RegisterClassExW failed: " + win32_error_text(GetLastError())};
  std::unique_ptr<TaskWindow> self(new TaskWindow());
  self->hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!self->hwnd_) return Error{"CreateWindowExW failed: " + win32_error_text(GetLastError())};
  SetWindowLongPtrW(self->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
  return self;
}

TaskWindow::~TaskWindow() {
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  for (const auto& [timer, _] : timers_) KillTimer(hwnd_, timer);
  DestroyWindow(hwnd_);
}

void TaskWindow::post(std::function<void()> task) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = posted_.empty();
    posted_.push_back(std::move(task));
  }
  // One message runs everything queued by the time it is handled.
  if (first) PostMessageW(hwnd_, kRunPosted, 0, 0);
}

UINT_PTR TaskWindow::after(UINT ms, std::function<void()> task) {
  // Numbers start at 1, leaving 0 to mean the timer could not be set.
  UINT_PTR timer = next_timer_++;
  if (!SetTimer(hwnd_, timer, ms, nullptr)) return 0;
  timers_.emplace(timer, std::move(task));
  return timer;
}

void TaskWindow::cancel(UINT_PTR timer) {
  if (timers_.erase(timer) != 0) KillTimer(hwnd_, timer);
}

void TaskWindow::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Tasks run outside the lock, so a task may post() again; that finds the queue empty and posts
    // a new message.
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
}

void TaskWindow::run_timer(UINT_PTR timer) {
  // Win32 timers repeat, so killing first makes each run once.
  KillTimer(hwnd_, timer);
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  // Moved out and erased before running, so the task may call after() or cancel() itself.
  auto task = std::move(it->second);
  timers_.erase(it);
  task();
}

LRESULT CALLBACK TaskWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null before create() stores the pointer and after the destructor clears it; messages then go
  // to DefWindowProcW.
  auto* self = reinterpret_cast<TaskWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message == kRunPosted) {
    self->run_posted();
    return 0;
  }
  if (self && message == WM_TIMER) {
    self->run_timer(wparam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace casement::win32
