#include "win32/permissions.hpp"

#include <commctrl.h>

#include <utility>

#include "casement/system.hpp"
#include "casement/url.hpp"
#include "win32/handles.hpp"

namespace casement::win32 {
namespace {

using namespace wv2;

using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2PermissionRequestedEventArgs*>;

constexpr int kAllowButton = 1001;
constexpr int kBlockButton = 1002;

}  // namespace

PermissionPrompts::~PermissionPrompts() {
  *alive_ = false;
  release();
}

std::wstring PermissionPrompts::origin_text(const std::wstring& uri) {
  // The engine reports the asking document's address; the prompt names its origin only.
  auto url = Url::parse(narrow(uri));
  if (!url || url->host().empty()) return uri;
  std::string text = url->scheme() + "://" + url->host();
  const bool default_port = (url->scheme() == "https" && url->port() == 443) ||
                            (url->scheme() == "http" && url->port() == 80);
  if (url->port() && !default_port) text += ":" + std::to_string(*url->port());
  return widen(text);
}

Result<void> PermissionPrompts::attach(ICoreWebView2* webview) {
  release();
  auto handler = make_guarded_handler<PermissionRequested>(
      alive_, [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        if (!args) return S_OK;
        return on_requested(args);
      });
  HRESULT hr = webview->add_PermissionRequested(handler.get(), &token_);
  if (FAILED(hr)) return Error{"the permission request handler failed: " + hresult_text(hr)};
  webview->AddRef();
  webview_ = ComPtr<ICoreWebView2>::adopt(webview);
  registered_ = true;
  return {};
}

void PermissionPrompts::release() {
  if (webview_ && registered_) webview_->remove_PermissionRequested(token_);
  registered_ = false;
  webview_.reset();
  // Nobody is left to ask: what waits is answered as a dismissed prompt, keeping nothing.
  for (auto& request : std::exchange(waiting_, {})) answer(request, Answer::Dismissed);
}

HRESULT PermissionPrompts::on_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (FAILED(args->get_PermissionKind(&kind))) return S_OK;
  // Every other kind: the engine's own prompt. Neither State nor Handled is touched.
  if (kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) return S_OK;
  Request request;
  CoString uri;
  if (FAILED(args->get_Uri(uri.put()))) return S_OK;
  request.origin = origin_text(widen(uri.utf8()));
  // The prompt is shown from the message loop, never inside this handler: the engine waits
  // for the deferral meanwhile.
  if (FAILED(args->GetDeferral(request.deferral.put())) || !request.deferral) return S_OK;
  args->AddRef();
  request.args = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::adopt(args);
  waiting_.push_back(std::move(request));
  if (!showing_) {
    showing_ = true;
    std::weak_ptr<bool> alive = alive_;
    tasks_.post([this, alive] {
      auto still = alive.lock();
      if (still && *still) show_next();
    });
  }
  return S_OK;
}

void PermissionPrompts::show_next() {
  std::weak_ptr<bool> alive = alive_;
  while (!waiting_.empty()) {
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    Answer given = ask(request.origin);
    // The window (and this) may have gone while the prompt was open.
    auto still = alive.lock();
    if (!still || !*still) {
      answer(request, Answer::Dismissed);
      return;
    }
    answer(request, given);
  }
  showing_ = false;
}

void PermissionPrompts::answer(Request& request, Answer answer) {
  // A dismissed prompt answers "no" for this request only: nothing is kept, so the page may
  // ask again.
  if (auto kept = query<ICoreWebView2PermissionRequestedEventArgs3>(request.args.get()))
    kept->put_SavesInProfile(answer == Answer::Dismissed ? FALSE : TRUE);
  request.args->put_State(answer == Answer::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                  : COREWEBVIEW2_PERMISSION_STATE_DENY);
  request.deferral->Complete();
}

PermissionPrompts::Answer PermissionPrompts::ask(const std::wstring& origin) {
  // Looked up by name, as the version-6 common controls are bound through the manifest.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  UniqueModule comctl(LoadLibraryW(L"comctl32.dll"));
  auto task_dialog =
      comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                   reinterpret_cast<void*>(GetProcAddress(comctl.get(), "TaskDialogIndirect")))
             : nullptr;
  if (!task_dialog) return Answer::Dismissed;
  const std::wstring instruction = L"Allow " + origin + L" to show notifications?";
  const std::wstring content =
      origin + L" wants to show desktop notifications. Your answer is kept for the next time.";
  std::wstring title(256, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(owner_, title.data(), 256)));
  TASKDIALOG_BUTTON buttons[] = {{kAllowButton, L"Allow"}, {kBlockButton, L"Block"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = IsWindow(owner_) ? owner_ : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = kBlockButton;
  int button = 0;
  if (FAILED(task_dialog(&config, &button, nullptr, nullptr))) return Answer::Dismissed;
  if (button == kAllowButton) return Answer::Allow;
  if (button == kBlockButton) return Answer::Block;
  return Answer::Dismissed;
}

}  // namespace casement::win32
