#pragma once
// What the shell does with the main page's own navigations:
// - No top-level navigation to a file: address goes ahead unless the shell itself asked for it.
//   A file dropped beside the page's drop zone would otherwise replace the CRM with the file
//   (the engine navigates to its file:/// address), losing what the user was doing.
// - When the shell's own load of the content address fails because the server cannot be
//   reached, it is tried again by itself on the schedule of core/retry.hpp, and at once when
//   the system reports a change of its network interfaces. A successful load ends the retries;
//   a navigation the user or the page makes ends them too. A page's own requests, its frames
//   and its own navigations are never retried.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "casement/result.hpp"
#include "win32/com.hpp"
#include "win32/task_window.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

// The system's notifications of network interface changes (iphlpapi's
// NotifyIpInterfaceChange), delivered on the UI thread through a task window.
class NetworkWatch {
 public:
  NetworkWatch() = default;
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;
  // Without the system's notification the retries keep to their schedule: not worth failing for.
  void start(TaskWindow& tasks, std::function<void()> changed);
  void stop();
  // From the system's thread: hands the news to the UI thread.
  void deliver();

 private:
  TaskWindow* tasks_ = nullptr;
  std::function<void()> changed_;
  HANDLE handle_ = nullptr;
};

// Whether a failed load is one that trying again can mend: the server or the network could
// not be reached. Certificate errors, refused credentials and cancelled navigations are not.
bool is_unreachable(wv2::COREWEBVIEW2_WEB_ERROR_STATUS status);

class MainPageNavigation {
 public:
  // `content`: the content address; `navigate` makes the shell's own navigation to it (the
  // host's, so that it can hold scripts for the new document).
  MainPageNavigation(TaskWindow& tasks, std::string content, std::function<HRESULT()> navigate)
      : tasks_(tasks), content_(std::move(content)), navigate_(std::move(navigate)) {}
  ~MainPageNavigation();
  Result<void> attach(wv2::ICoreWebView2* webview);
  void release();
  // The shell is about to navigate to the content address: the next navigation is its own.
  void own_navigation_coming() { own_coming_ = true; }
  // ... but it did not start after all.
  void own_navigation_not_started() { own_coming_ = false; }

 private:
  HRESULT on_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args);
  void schedule();
  void retry();
  void stop_retrying();
  void network_changed();

  TaskWindow& tasks_;
  std::string content_;
  std::function<HRESULT()> navigate_;
  ComPtr<wv2::ICoreWebView2> webview_;
  wv2::EventRegistrationToken starting_token_{}, completed_token_{};
  bool registered_ = false;
  bool own_coming_ = false;
  std::optional<UINT64> own_navigation_;
  std::size_t attempts_ = 0;  // retries made since the last successful or foreign navigation
  UINT_PTR timer_ = 0;
  NetworkWatch network_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace casement::win32
