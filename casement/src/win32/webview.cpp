// The WebView2 web view behind WebviewHost: the environment (started by environment_starter())
// with the options of environment_options(), one controller filling the window's content area,
// the bridge script on every document and both bridge transports (WebviewBridge) on the web view.
//
// Every engine call is asynchronous; its completion arrives on this (the UI) thread through
// the message loop. Calls the window makes before the controller exists are kept and applied
// once it does.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "casement/system.hpp"
#include "casement/url.hpp"
#include "transport/page_script.hpp"
#include "win32/backend.hpp"
#include "win32/com.hpp"
#include "win32/environment_options.hpp"
#include "win32/environment_starter.hpp"
#include "win32/handles.hpp"
#include "win32/permissions.hpp"
#include "win32/popup.hpp"
#include "win32/reconnect.hpp"
#include "win32/runtime.hpp"
#include "win32/task_window.hpp"
#include "win32/webview2/webview2.hpp"
#include "win32/webview_bridge.hpp"
#include "win32/webview_host.hpp"

namespace casement::win32 {
namespace {

using namespace wv2;

using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using AcceleratorPressed =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
            ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;
using FullScreenChanged =
    Handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*, IUnknown*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;

// Creating an environment or a controller can fail while the runtime updates itself; each
// failure starts again from a new environment (a new search), this many times in all.
constexpr int kCreationAttempts = 3;
// The notice over a page whose process ended (what it says is the core's): a child window
// of ours over the web view's area, with its heading, its text and the button that loads the
// page again.
constexpr wchar_t kNoticeClass[] = L"casement-page-notice";
constexpr int kNoticeButton = 1;
constexpr UINT kNoticeReloadMessage = WM_APP + 1;

class WebView2Host final : public WebviewHost {
 public:
  ~WebView2Host() override;

  Result<void> create(HWND parent, const platform::WebviewSpec& desc, platform::Host& host,
                      const WebviewSite& site) override;
  void resize(RECT bounds) override;
  void focus() override;
  void evaluate(const std::string& script) override;
  void deliver(const platform::DocumentId& document, std::uint32_t callback,
               const std::string& payload) override;
  void parent_moved() override;
  Result<void> toggle_devtools() override;
  RECT bounds() const override { return bounds_; }

 private:
  // A new environment from the runtime the starter finds now; later steps follow from its
  // completion. Used at creation, for each retry and after the browser process exited.
  Result<void> start_environment();
  HRESULT on_environment(HRESULT status, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT status, ICoreWebView2Controller* controller);
  // A failed environment or controller: again from a new environment, unless the runtime
  // says the options differ from those of a browser process already running on the data
  // folder (which no retry changes) or the attempts are used up.
  void creation_failed(const std::string& what, HRESULT status);
  // Everything the web view is set up with; run again for every new web view.
  Result<void> configure();
  HRESULT on_script_added(HRESULT status);
  HRESULT on_content_loading();
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  // The page's process ended: the core decides whether it loads again or the notice shows.
  void page_ended(platform::PageEndReason reason);
  // Loads the page again after an end of `reason`: a reload, or a new environment and web
  // view when the old one is gone. False when that could not even begin.
  bool load_again(platform::PageEndReason reason);
  void show_notice(const platform::PageEndAnswer& answer, platform::PageEndReason reason);
  void hide_notice();
  static LRESULT CALLBACK notice_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void layout_notice();
  // Lets go of the engine's objects, taking our handlers off them first.
  void release_engine();
  HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  // The shell's own navigation to the content address (the first, and each retry).
  HRESULT navigate_to_content();
  // Full screen, drops, permission prompts and the retries of an unreachable page.
  Result<void> attach_page_features();
  HRESULT on_full_screen_changed();
  // Set-up failures after create() returned have no caller left to fail. Until the page has
  // been opened the host ends start-up with them, as if creation itself had failed; after
  // that, while the web view is made anew, the page has ended once more.
  void report(const std::string& what);

  HWND parent_ = nullptr;
  platform::WebviewSpec desc_;
  platform::Host* host_ = nullptr;
  WebviewSite site_;
  std::optional<WebviewBridge> bridge_;
  std::unique_ptr<TaskWindow> tasks_;
  std::optional<PermissionPrompts> permissions_;
  std::optional<MainPageNavigation> navigation_;
  std::unique_ptr<Popups> popups_;

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  EventRegistrationToken accelerator_token_{};
  EventRegistrationToken content_loading_token_{};
  EventRegistrationToken process_failed_token_{};
  EventRegistrationToken new_window_token_{};
  bool new_window_registered_ = false;
  bool accelerator_registered_ = false;
  bool content_loading_registered_ = false;
  bool process_failed_registered_ = false;
  EventRegistrationToken full_screen_token_{};
  bool full_screen_registered_ = false;
  bool full_screen_ = false;

  RECT bounds_{};
  bool focus_wanted_ = false;
  bool navigated_ = false;
  // A script runs in the document that is current when it is sent: one sent after a
  // navigation was asked for but before it started would run in the old document and be lost.
  // So from every navigation the host starts until its new document loads, scripts wait here.
  bool document_ready_ = false;
  std::vector<std::string> pending_scripts_;
  int creation_attempts_ = 0;
  // The page has been opened once: the start-up road is behind this web view.
  bool started_ = false;
  // The notice and its parts while one is shown, and the end it is about.
  HWND notice_ = nullptr;
  HWND notice_heading_ = nullptr, notice_text_ = nullptr, notice_button_ = nullptr;
  HFONT notice_font_ = nullptr, notice_heading_font_ = nullptr;
  platform::PageEndReason notice_reason_ = platform::PageEndReason::Crashed;
  // Completions may arrive after the window has gone; they find this false then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WebView2Host::~WebView2Host() {
  *alive_ = false;
  popups_.reset();  // the window's pop-ups go with it
  hide_notice();
  release_engine();
}

void WebView2Host::release_engine() {
  if (bridge_) bridge_->release();
  if (permissions_) permissions_->release();
  if (navigation_) navigation_->release();
  if (webview_ && full_screen_registered_)
    webview_->remove_ContainsFullScreenElementChanged(full_screen_token_);
  full_screen_registered_ = false;
  // A web view that goes while its page is in full screen gives the window back (not while
  // the window itself is going).
  if (std::exchange(full_screen_, false) && *alive_ && site_.fullscreen) site_.fullscreen(false);
  if (webview_) {
    if (content_loading_registered_) webview_->remove_ContentLoading(content_loading_token_);
    if (process_failed_registered_) webview_->remove_ProcessFailed(process_failed_token_);
    if (new_window_registered_) webview_->remove_NewWindowRequested(new_window_token_);
  }
  content_loading_registered_ = process_failed_registered_ = new_window_registered_ = false;
  if (controller_) {
    if (accelerator_registered_) controller_->remove_AcceleratorKeyPressed(accelerator_token_);
    // Closing ends the engine's page and its processes now, while the parent still exists.
    controller_->Close();
  }
  accelerator_registered_ = false;
  webview_.reset();
  controller_.reset();
  environment_.reset();
  navigated_ = false;
  document_ready_ = false;
}

void WebView2Host::report(const std::string& what) {
  if (started_) {
    page_ended(platform::PageEndReason::EngineGone);
    return;
  }
  host_->on_webview_failed("the web view " + desc_.label + " could not be set up: " + what);
}

Result<void> WebView2Host::create(HWND parent, const platform::WebviewSpec& desc,
                                  platform::Host& host, const WebviewSite& site) {
  parent_ = parent;
  desc_ = desc;
  host_ = &host;
  site_ = site;
  bridge_.emplace(desc, site.window_label, host);
  auto tasks = TaskWindow::create();
  if (!tasks) return tasks.take_error();
  tasks_ = std::move(tasks).value();
  permissions_.emplace(parent, *tasks_);
  navigation_.emplace(*tasks_, desc.url, [this] { return navigate_to_content(); });
  popups_ = std::make_unique<Popups>(desc, host, [this](std::string_view address) {
    return bridge_ && bridge_->is_shell_address(address);
  });
  // A private profile needs the controller options of later WebView2 versions, which these
  // declarations do not cover; failing is better than keeping a profile on disk unasked.
  if (desc.incognito)
    return Error{"private (incognito) web views are not supported by the WebView2 host"};

  return start_environment();
}

Result<void> WebView2Host::start_environment() {
  auto starter = environment_starter();
  if (!starter) return starter.take_error();

  ++creation_attempts_;
  auto options = environment_options(desc_);
  std::optional<std::wstring> data_folder;
  if (desc_.data_directory) data_folder = desc_.data_directory->wstring();
  auto done = make_guarded_handler<EnvironmentCompleted>(
      alive_, [this](HRESULT status, ICoreWebView2Environment* environment) {
        return on_environment(status, environment);
      });
  if (auto started = (*starter)->start(data_folder, options.get(), done.get()); !started)
    return Error{"the WebView2 environment could not be created: " + started.error().message};
  return {};
}

void WebView2Host::creation_failed(const std::string& what, HRESULT status) {
  environment_.reset();
  if (status != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && creation_attempts_ < kCreationAttempts) {
    auto again = start_environment();
    if (again) return;
    report(again.error().message);
    return;
  }
  report(what + hresult_text(status));
}

HRESULT WebView2Host::on_environment(HRESULT status, ICoreWebView2Environment* environment) {
  if (FAILED(status) || !environment) {
    creation_failed("the WebView2 environment could not be created: ",
                    FAILED(status) ? status : E_POINTER);
    return S_OK;
  }
  if (HRESULT prepared = bridge_->use_environment(environment); FAILED(prepared)) {
    creation_failed("the WebView2 runtime cannot make a response for the bridge: ", prepared);
    return S_OK;
  }
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::adopt(environment);
  std::weak_ptr<bool> alive = alive_;
  auto done = make_handler<ControllerCompleted>(
      [this, alive](HRESULT result, ICoreWebView2Controller* controller) {
        auto still = alive.lock();
        if (!still || !*still) {
          // The window went first: the new controller is not wanted.
          if (SUCCEEDED(result) && controller) controller->Close();
          return S_OK;
        }
        return on_controller(result, controller);
      });
  HRESULT hr = environment_->CreateCoreWebView2Controller(parent_, done.get());
  if (FAILED(hr)) creation_failed("the WebView2 controller could not be created: ", hr);
  return S_OK;
}

HRESULT WebView2Host::on_controller(HRESULT status, ICoreWebView2Controller* controller) {
  if (FAILED(status) || !controller) {
    creation_failed("the WebView2 controller could not be created: ",
                    FAILED(status) ? status : E_POINTER);
    return S_OK;
  }
  creation_attempts_ = 0;
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>::adopt(controller);
  if (auto configured = configure(); !configured) report(configured.error().message);
  return S_OK;
}

Result<void> WebView2Host::configure() {
  HRESULT hr = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(hr) || !webview_) return Error{"the controller has no web view: " + hresult_text(hr)};

  // Zoom hotkeys and pinch follow the window setting; the title is left to the engine, new
  // windows are the host's (on_new_window).
  if (auto set = apply_settings(webview_.get(), desc_); !set) return set;

  hr = controller_->put_Bounds(bounds_);
  if (FAILED(hr)) return Error{"the web view's bounds could not be set: " + hresult_text(hr)};
  hr = controller_->put_IsVisible(TRUE);
  if (FAILED(hr)) return Error{"the web view could not be shown: " + hresult_text(hr)};

  auto accelerator = make_guarded_handler<AcceleratorPressed>(
      alive_, [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        if (!args) return S_OK;
        return on_accelerator(args);
      });
  hr = controller_->add_AcceleratorKeyPressed(accelerator.get(), &accelerator_token_);
  if (FAILED(hr)) return Error{"the accelerator key handler failed: " + hresult_text(hr)};
  accelerator_registered_ = true;

  if (auto bridge = bridge_->attach(webview_.get()); !bridge) return bridge.take_error();
  if (auto features = attach_page_features(); !features) return features.take_error();

  // A new document has started loading: scripts sent from here on run in it.
  auto loading = make_guarded_handler<ContentLoading>(
      alive_, [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        return on_content_loading();
      });
  hr = webview_->add_ContentLoading(loading.get(), &content_loading_token_);
  if (FAILED(hr)) return Error{"the content loading handler failed: " + hresult_text(hr)};
  content_loading_registered_ = true;

  auto failed = make_guarded_handler<ProcessFailed>(
      alive_, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        if (!args) return S_OK;
        return on_process_failed(args);
      });
  hr = webview_->add_ProcessFailed(failed.get(), &process_failed_token_);
  if (FAILED(hr)) return Error{"the process failure handler failed: " + hresult_text(hr)};
  process_failed_registered_ = true;

  auto popup = make_guarded_handler<NewWindowRequested>(
      alive_, [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!args) return S_OK;
        return on_new_window(args);
      });
  hr = webview_->add_NewWindowRequested(popup.get(), &new_window_token_);
  if (FAILED(hr)) return Error{"the new window handler failed: " + hresult_text(hr)};
  new_window_registered_ = true;

  // The page is opened once the engine has taken the bridge script, so that the first
  // document already has it.
  auto added = make_guarded_handler<ScriptAdded>(
      alive_, [this](HRESULT status, LPCWSTR) { return on_script_added(status); });
  hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(desc_, bridge_->filters_every_frame())).c_str(),
                                                     added.get());
  if (FAILED(hr)) return Error{"the bridge script could not be added: " + hresult_text(hr)};
  return {};
}

HRESULT WebView2Host::on_script_added(HRESULT status) {
  if (!webview_) return S_OK;
  if (FAILED(status)) {
    // A page without the bridge could not call the host: the web view is not set up.
    report("the bridge script was not added: " + hresult_text(status));
    return S_OK;
  }
  HRESULT hr = navigate_to_content();
  if (FAILED(hr)) {
    report("the navigation to " + desc_.url + " failed: " + hresult_text(hr));
    return S_OK;
  }
  navigated_ = true;
  started_ = true;
  if (desc_.focus && focus_wanted_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

HRESULT WebView2Host::navigate_to_content() {
  if (!webview_) return E_UNEXPECTED;
  navigation_->own_navigation_coming();
  HRESULT hr = webview_->Navigate(widen(desc_.url).c_str());
  // Scripts from now on wait for the new document.
  if (SUCCEEDED(hr))
    document_ready_ = false;
  else
    navigation_->own_navigation_not_started();
  return hr;
}

Result<void> WebView2Host::attach_page_features() {
  if (auto attached = navigation_->attach(webview_.get()); !attached) return attached;
  if (auto attached = permissions_->attach(webview_.get()); !attached) return attached;
  auto changed = make_guarded_handler<FullScreenChanged>(
      alive_, [this](ICoreWebView2*, IUnknown*) { return on_full_screen_changed(); });
  HRESULT hr = webview_->add_ContainsFullScreenElementChanged(changed.get(), &full_screen_token_);
  if (FAILED(hr)) return Error{"the full screen handler failed: " + hresult_text(hr)};
  full_screen_registered_ = true;
  // Files dropped onto the page reach its drop handlers (the engine's default, said outright);
  // a drop the page does not take is kept from replacing it (MainPageNavigation).
  if (auto drops = query<ICoreWebView2Controller4>(controller_.get())) {
    hr = drops->put_AllowExternalDrop(TRUE);
    if (FAILED(hr)) return Error{"the web view's drop setting failed: " + hresult_text(hr)};
  }
  return {};
}

HRESULT WebView2Host::on_full_screen_changed() {
  BOOL contains = FALSE;
  if (!webview_ || FAILED(webview_->get_ContainsFullScreenElement(&contains))) return S_OK;
  full_screen_ = contains != FALSE;
  if (site_.fullscreen) site_.fullscreen(full_screen_);
  return S_OK;
}

HRESULT WebView2Host::on_content_loading() {
  // Scripts sent after the navigation started run in the new document; ContentLoading is the
  // first event that certainly comes after that start.
  document_ready_ = true;
  hide_notice();
  for (const auto& script : std::exchange(pending_scripts_, {})) evaluate(script);
  return S_OK;
}

HRESULT WebView2Host::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The engine shows its error page in place of the page. (Why the process exited is on
      // a later interface of the event's arguments that these declarations do not cover.)
      page_ended(platform::PageEndReason::Crashed);
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is closed for good; loading the page again needs a new environment,
      // controller and web view, set up as the first were and opening the content address.
      page_ended(platform::PageEndReason::EngineGone);
      return S_OK;
    default:
      // Other processes (GPU, utility, a frame's renderer) the engine starts again itself.
      return S_OK;
  }
}

void WebView2Host::page_ended(platform::PageEndReason reason) {
  // The engine still holds the handler that runs now; our references go, its stay.
  if (reason == platform::PageEndReason::EngineGone) release_engine();
  // What was waiting for the dead document was made for it.
  pending_scripts_.clear();
  platform::PageEndAnswer answer = host_->on_page_ended({site_.window, 0, reason});
  if (answer.action == platform::PageEndAnswer::Action::Reload && load_again(reason)) return;
  show_notice(answer, reason);
}

bool WebView2Host::load_again(platform::PageEndReason reason) {
  if (reason != platform::PageEndReason::EngineGone && webview_) {
    document_ready_ = false;
    if (SUCCEEDED(webview_->Reload())) {
      if (controller_) controller_->put_IsVisible(TRUE);
      return true;
    }
    // A web view that cannot reload is made anew.
    release_engine();
  }
  creation_attempts_ = 0;
  return bool(start_environment());
}

LRESULT CALLBACK WebView2Host::notice_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* self = reinterpret_cast<WebView2Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      // The button is still in its own click: the notice goes once that is over.
      if (self && LOWORD(wparam) == kNoticeButton && HIWORD(wparam) == BN_CLICKED) {
        PostMessageW(hwnd, kNoticeReloadMessage, 0, 0);
        return 0;
      }
      break;
    case kNoticeReloadMessage:
      if (self) {
        const platform::PageEndReason reason = self->notice_reason_;
        self->hide_notice();
        if (!self->load_again(reason)) self->page_ended(platform::PageEndReason::EngineGone);
      }
      return 0;
    case WM_SIZE:
      if (self) self->layout_notice();
      return 0;
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WebView2Host::show_notice(const platform::PageEndAnswer& answer,
                               platform::PageEndReason reason) {
  hide_notice();
  notice_reason_ = reason;
  static const bool registered = register_plain_class(kNoticeClass, notice_procedure);
  if (!registered) return;
  // The dead page answers nothing: the notice stands in its place.
  if (controller_) controller_->put_IsVisible(FALSE);
  notice_ = CreateWindowExW(WS_EX_CONTROLPARENT, kNoticeClass, widen(answer.heading).c_str(),
                            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!notice_) return;
  SetWindowLongPtrW(notice_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  notice_font_ = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  font.lfHeight = font.lfHeight * 7 / 5;
  notice_heading_font_ = CreateFontIndirectW(&font);
  auto child = [&](const wchar_t* cls, const std::string& text, DWORD style, int id, HFONT f) {
    HWND h = CreateWindowExW(0, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                             0, notice_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (h && f) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    return h;
  };
  notice_heading_ = child(L"STATIC", answer.heading, SS_CENTER | SS_NOPREFIX, 0,
                          notice_heading_font_);
  notice_text_ = child(L"STATIC", answer.text, SS_CENTER | SS_NOPREFIX, 0, notice_font_);
  notice_button_ = child(L"BUTTON", answer.reload_label, WS_TABSTOP | BS_DEFPUSHBUTTON,
                         kNoticeButton, notice_font_);
  SetWindowPos(notice_, HWND_TOP, bounds_.left, bounds_.top, bounds_.right - bounds_.left,
               bounds_.bottom - bounds_.top, SWP_SHOWWINDOW);
  layout_notice();
  if (GetForegroundWindow() == parent_ && notice_button_) SetFocus(notice_button_);
}

void WebView2Host::layout_notice() {
  if (!notice_) return;
  RECT area{};
  GetClientRect(notice_, &area);
  const UINT dpi = GetDpiForWindow(notice_);
  auto px = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi ? dpi : 96), 96); };
  const int width = std::min<int>(area.right - area.left - px(48), px(520));
  const int x = (area.right - area.left - width) / 2;
  const int heading = px(36), text = px(60), button_w = px(110), button_h = px(30);
  int y = (area.bottom - area.top - (heading + text + button_h + px(24))) / 2;
  MoveWindow(notice_heading_, x, y, width, heading, TRUE);
  y += heading + px(12);
  MoveWindow(notice_text_, x, y, width, text, TRUE);
  y += text + px(12);
  MoveWindow(notice_button_, (area.right - area.left - button_w) / 2, y, button_w, button_h, TRUE);
}

void WebView2Host::hide_notice() {
  if (notice_) DestroyWindow(notice_);  // its parts go with it
  notice_ = notice_heading_ = notice_text_ = notice_button_ = nullptr;
  for (HFONT* f : {&notice_font_, &notice_heading_font_}) {
    if (*f) DeleteObject(*f);
    *f = nullptr;
  }
  if (controller_) controller_->put_IsVisible(TRUE);
}

HRESULT WebView2Host::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // A window the engine opened on its own would carry none of this web view's filters and
  // settings, so every pop-up is a window of ours (popup.cpp), or opens nowhere.
  if (!popups_ || !environment_) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  return popups_->on_new_window(parent_, environment_.get(), args);
}

HRESULT WebView2Host::on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  INT flags = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
      FAILED(args->get_KeyEventLParam(&flags)))
    return S_OK;
  UINT message = WM_KEYDOWN;
  switch (kind) {
    case COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN:
      message = WM_KEYDOWN;
      break;
    case COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP:
      message = WM_KEYUP;
      break;
    case COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN:
      message = WM_SYSKEYDOWN;
      break;
    case COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP:
      message = WM_SYSKEYUP;
      break;
  }
  if (site_.accelerator && site_.accelerator(message, key, static_cast<LPARAM>(flags)))
    args->put_Handled(TRUE);
  return S_OK;
}

void WebView2Host::resize(RECT bounds) {
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
  if (notice_)
    SetWindowPos(notice_, HWND_TOP, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOACTIVATE);
}

void WebView2Host::focus() {
  focus_wanted_ = true;
  if (notice_button_) {
    SetFocus(notice_button_);
    return;
  }
  // Before the page is opened the focus is moved in once it is (see on_script_added).
  if (controller_ && navigated_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Host::evaluate(const std::string& script) {
  if (!webview_ || !document_ready_) {
    pending_scripts_.push_back(script);
    return;
  }
  webview_->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2Host::deliver(const platform::DocumentId& document, std::uint32_t callback,
                           const std::string& payload) {
  // The bridge knows which document each frame shows, and drops what is meant for one that
  // has gone.
  if (!webview_ || !bridge_ || document.empty()) return;
  bridge_->deliver(document, transport::callback_script(callback, payload));
}

void WebView2Host::parent_moved() {
  // The engine places pop-ups of the page (drop-down lists, pickers) from the position it was
  // last told of.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

Result<void> WebView2Host::toggle_devtools() {
  if (!webview_) return Error{"the web view is not ready yet"};
  HRESULT hr = webview_->OpenDevToolsWindow();
  if (FAILED(hr)) return Error{"the developer tools could not be opened: " + hresult_text(hr)};
  return {};
}

}  // namespace

Result<std::unique_ptr<WebviewHost>> make_webview_host() {
  return std::unique_ptr<WebviewHost>(new WebView2Host());
}

// The platform calls that reach a window's web view.

Result<void> Win32Platform::create_webview(platform::WindowId window,
                                           const platform::WebviewSpec& desc) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  if (w->webview) return Error{"the window has a web view already"};
  auto available = runtime_available_();
  if (!available) return available.take_error();
  if (!*available) {
    report_missing_runtime_();
    return Error{kMissingRuntimeError};
  }
  if (!host_) return Error{"a web view needs the running event loop"};
  auto made = webview_factory_();
  if (!made) return made.take_error();
  std::unique_ptr<WebviewHost> webview = std::move(made).value();
  WebviewSite site;
  site.window_label = w->config.label;
  site.window = window;
  site.accelerator = [this, window](UINT message, WPARAM key, LPARAM flags) {
    return engine_accelerator(window, message, key, flags);
  };
  site.fullscreen = [this, window](bool on) {
    if (Window* found = find(window)) set_fullscreen(*found, on);
  };
  if (auto created = webview->create(w->hwnd.get(), desc, *host_, site); !created)
    return created.take_error();
  w->webview = std::move(webview);
  RECT client{};
  GetClientRect(w->hwnd.get(), &client);
  w->webview->resize(client);
  if (desc.focus && IsWindowVisible(w->hwnd.get()) && GetForegroundWindow() == w->hwnd.get())
    w->webview->focus();
  return {};
}

void Win32Platform::evaluate_script(platform::WindowId window, const std::string& script) {
  Window* w = find(window);
  if (w && w->webview) w->webview->evaluate(script);
}

void Win32Platform::deliver(platform::WindowId window, const platform::DocumentId& document,
                            std::uint32_t callback, const std::string& payload) {
  Window* w = find(window);
  if (w && w->webview) w->webview->deliver(document, callback, payload);
}

}  // namespace casement::win32
