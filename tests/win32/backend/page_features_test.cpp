// The backend's small parts behind what a page gets on Windows: the origin a permission prompt
// names, which failed loads are worth trying again, and tasks run later on the UI thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/permissions.hpp"
#include "win32/reconnect.hpp"
#include "win32/task_window.hpp"

namespace {
namespace win32 = casement::win32;
using namespace casement::wv2;

TEST(PermissionPrompt, NamesTheOriginTheEngineReportsNeverMore) {
  // Each pair is a requested address and the text the prompt must show: scheme, host and any
  // non-default port. Path, query, fragment and anything before '@' are dropped, and the default
  // https port 443 disappears.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"https://app.veskora.com/candidates/7?tab=cv#top", L"https://app.veskora.com"},
      {L"https://app.veskora.com:443/", L"https://app.veskora.com"},
      {L"http://localhost:3000/", L"http://localhost:3000"},
      // The part before '@' is no host: the prompt names the one the request comes from.
      {L"https://app.veskora.com@evil.example:8443/x", L"https://evil.example:8443"},
      {L"https://app.veskora.com.evil.example/", L"https://app.veskora.com.evil.example"},
      // Nothing to shorten: shown as the engine gave it.
      {L"about:blank", L"about:blank"},
  };
  for (const auto& [uri, want] : cases)
    EXPECT_EQ(win32::PermissionPrompts::origin_text(uri), want) << std::wstring(uri).size();
}

TEST(Reconnect, OnlyAnUnreachableServerIsTriedAgain) {
  // Connection-level failures count as unreachable, so trying the same load again can succeed once
  // the server answers.
  for (auto status : {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,
                      COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
                      COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                      COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
                      COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
                      COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
                      COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED})
    EXPECT_TRUE(win32::is_unreachable(status)) << status;
  // Unknown status, certificate errors, cancellation, failed redirects and credential requests are
  // not retried.
  for (auto status : {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                      COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
                      COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID,
                      COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                      COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED,
                      COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED})
    EXPECT_FALSE(win32::is_unreachable(status)) << status;
}

// Runs the thread's messages until `done` or the time is up.
template <class F>
bool pump_until(F done, DWORD ms = 5000) {
  // The deadline uses the 64-bit tick count, so the comparison below cannot be fooled by the
  // counter wrapping.
  const ULONGLONG end = GetTickCount64() + ms;
  MSG msg;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Waits at most 20 ms, or less if new input arrives, so the loop neither spins nor overshoots
    // the deadline by much.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

TEST(TaskWindow, TasksPostedFromAnyThreadRunOnTheUiThreadInOrder) {
  auto made = win32::TaskWindow::create();
  ASSERT_TRUE(made) << made.error().message;
  // The task window is created on this thread, which makes this thread the UI thread whose id the
  // tasks compare against.
  auto tasks = std::move(made).value();
  const DWORD ui = GetCurrentThreadId();
  std::vector<int> ran;
  std::atomic<bool> wrong_thread{false};
  // All 100 posts come from a second thread and finish before this thread pumps any message, so
  // the order check covers posting across threads.
  std::thread other([&] {
    for (int i = 0; i < 100; ++i)
      tasks->post([&, i] {
        if (GetCurrentThreadId() != ui) wrong_thread = true;
        // Appending without a lock holds only while every task runs on the UI thread. wrong_thread
        // is atomic because it would be written from whichever thread ran the task.
        ran.push_back(i);
      });
  });
  other.join();
  ASSERT_TRUE(pump_until([&] { return ran.size() == 100; }));
  EXPECT_FALSE(wrong_thread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(TaskWindow, TimersRunOnceInTheirOrderAndACancelledOneNever) {
  auto made = win32::TaskWindow::create();
  ASSERT_TRUE(made) << made.error().message;
  auto tasks = std::move(made).value();
  std::vector<std::string> ran;
  // The timers are registered out of firing order, "late" at 150 ms first and "early" at 20 ms
  // last. The result order must therefore come from the delays, not the order of the calls.
  tasks->after(150, [&] { ran.push_back("late"); });
  UINT_PTR cancelled = tasks->after(50, [&] { ran.push_back("cancelled"); });
  tasks->after(20, [&] { ran.push_back("early"); });
  // A nonzero id is what cancel takes, and zero would mean the timer was not set.
  ASSERT_NE(cancelled, 0u);
  tasks->cancel(cancelled);
  ASSERT_TRUE(pump_until([&] { return ran.size() == 2; }));
  // Another 300 ms of pumping after both ran shows that no timer fires twice and the cancelled one
  // never fires.
  pump_until([] { return false; }, 300);  // nothing more comes
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

}  // namespace
