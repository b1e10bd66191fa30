/*
 * Watches the main web view's top-level navigations and retries the shell's own load of the
 * content address when the server cannot be reached. NavigationStarting cancels navigations to
 * file addresses that are not the shell's own and records the id of the shell's own navigation.
 * NavigationCompleted looks only at that id: success resets the retries, and an unreachable
 * failure schedules the next try on the task window's timer. NetworkWatch posts the system's
 * interface changes to the UI thread, where a waiting try is made at once. The shared `alive_`
 * flag makes handlers and queued tasks do nothing once the object is gone.
 */
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "win32/reconnect.hpp"

#include <cwctype>
#include <utility>

#include "casement/system.hpp"
#include "core/retry.hpp"

namespace casement::win32 {
namespace {

using namespace wv2;

using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;

bool is_file_address(const std::wstring& uri) {
  constexpr std::wstring_view kFile = L"file:";
  if (uri.size() < kFile.size()) return false;
  for (std::size_t i = 0; i < kFile.size(); ++i)
    if (std::towlower(uri[i]) != kFile[i]) return false;
  return true;
}

// Runs on a system thread; the context is the NetworkWatch registered in start, and every kind of
// change is forwarded, whatever the row and type.
void NETIOAPI_API_ interface_changed(PVOID context, PMIB_IPINTERFACE_ROW,
                                     MIB_NOTIFICATION_TYPE) {
  static_cast<NetworkWatch*>(context)->deliver();
}

}  // namespace

// -- the system's network notifications ---------------------------------------------------------

NetworkWatch::~NetworkWatch() { stop(); }

// stop comes first so that only one registration exists; tasks_ and changed_ are set before
// registering because the system may call back at once. FALSE asks for no initial notification. On
// failure handle_ stays null and nothing is ever delivered.
void NetworkWatch::start(TaskWindow& tasks, std::function<void()> changed) {
  stop();
  tasks_ = &tasks;
  changed_ = std::move(changed);
  HANDLE handle = nullptr;
  if (NotifyIpInterfaceChange(AF_UNSPEC, &interface_changed, this, FALSE, &handle) == NO_ERROR)
    handle_ = handle;
}

void NetworkWatch::stop() {
  // Waits for a callback that is running: none comes after this.
  if (handle_) CancelMibChangeNotify2(std::exchange(handle_, nullptr));
}

// Only posts: the handler itself runs later on the UI thread, never on the system's.
void NetworkWatch::deliver() {
  if (tasks_ && changed_) tasks_->post(changed_);
}

// -- the main page ----------------------------------------------------------------------------

bool is_unreachable(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return true;
    default:
      return false;
  }
}

// The flag goes false before anything else, so handlers and tasks that still run after this find
// it false and return.
MainPageNavigation::~MainPageNavigation() {
  *alive_ = false;
  release();
}

// Releasing first lets a second attach replace the first one's handlers instead of adding to them.
Result<void> MainPageNavigation::attach(ICoreWebView2* webview) {
  release();
  auto starting = make_guarded_handler<NavigationStarting>(
      alive_, [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (!args) return S_OK;
        return on_starting(args);
      });
  HRESULT hr = webview->add_NavigationStarting(starting.get(), &starting_token_);
  if (FAILED(hr)) return Error{"the navigation starting handler failed: " + hresult_text(hr)};
  auto completed = make_guarded_handler<NavigationCompleted>(
      alive_, [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (!args) return S_OK;
        return on_completed(args);
      });
  hr = webview->add_NavigationCompleted(completed.get(), &completed_token_);
  // The starting handler is taken off again so that a failed attach leaves neither handler
  // registered.
  if (FAILED(hr)) {
    webview->remove_NavigationStarting(starting_token_);
    return Error{"the navigation completed handler failed: " + hresult_text(hr)};
  }
  // The AddRef gives the adopted pointer a reference of its own, apart from the caller's.
  webview->AddRef();
  webview_ = ComPtr<ICoreWebView2>::adopt(webview);
  registered_ = true;
  std::weak_ptr<bool> alive = alive_;
  network_.start(tasks_, [this, alive] {
    auto still = alive.lock();
    if (still && *still) network_changed();
  });
  return {};
}

// The watch and the timer stop before the web view is dropped, so neither can start a retry on a
// released view.
void MainPageNavigation::release() {
  network_.stop();
  stop_retrying();
  if (webview_ && registered_) {
    webview_->remove_NavigationStarting(starting_token_);
    webview_->remove_NavigationCompleted(completed_token_);
  }
  registered_ = false;
  webview_.reset();
  own_coming_ = false;
  own_navigation_.reset();
}

HRESULT MainPageNavigation::on_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  UINT64 id = 0;
  if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_NavigationId(&id))) return S_OK;
  const std::wstring address = widen(uri.utf8());
  // A navigation is the shell's own when one was announced and none has started since, or when its
  // id is the one recorded for it.
  const bool own = own_coming_ || (own_navigation_ && *own_navigation_ == id);
  // A file address passes only for the shell's own navigation and only when it equals the content
  // address exactly.
  if (is_file_address(address) && !(own && address == widen(content_))) {
    // A dropped file (or anything else but the shell) sending the CRM's window to a local file.
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // The first navigation to start after own_navigation_coming claims the announcement and its id
  // becomes the one that later completions are matched against.
  if (own_coming_) {
    own_coming_ = false;
    own_navigation_ = id;
  } else if (!own) {
    // The user or the page went somewhere: the retries of the shell's own load are over.
    own_navigation_.reset();
    stop_retrying();
  }
  return S_OK;
}

HRESULT MainPageNavigation::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return S_OK;
  // Completions of any other navigation are ignored, failed or not.
  if (!own_navigation_ || *own_navigation_ != id) return S_OK;
  if (success) {
    stop_retrying();
    return S_OK;
  }
  if (FAILED(args->get_WebErrorStatus(&status)) || !is_unreachable(status)) return S_OK;
  schedule();
  return S_OK;
}

// Cancelling first keeps at most one try waiting; the delay grows with attempts_, which retry
// raises before each try.
void MainPageNavigation::schedule() {
  if (timer_) tasks_.cancel(std::exchange(timer_, 0));
  const auto delay = detail::retry_delay(attempts_);
  std::weak_ptr<bool> alive = alive_;
  timer_ = tasks_.after(static_cast<UINT>(delay.count()), [this, alive] {
    auto still = alive.lock();
    if (!still || !*still) return;
    // timer_ is cleared before retry so that a schedule made from inside it sets a fresh timer
    // that is not cancelled by mistake.
    timer_ = 0;
    retry();
  });
}

void MainPageNavigation::retry() {
  if (!webview_) return;
  ++attempts_;
  // Nothing started: try again at the next step of the schedule.
  if (FAILED(navigate_())) schedule();
}

void MainPageNavigation::stop_retrying() {
  if (timer_) tasks_.cancel(std::exchange(timer_, 0));
  attempts_ = 0;
}

// The try made here counts as an attempt like any other, so the following delay is the next step
// of the schedule.
void MainPageNavigation::network_changed() {
  // Only a load that is waiting for its next try goes at once.
  if (!timer_) return;
  tasks_.cancel(std::exchange(timer_, 0));
  retry();
}

}  // namespace casement::win32
