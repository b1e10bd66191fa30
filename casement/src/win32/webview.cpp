// The WebView2 web view behind WebviewHost: the environment (started by environment_starter())
// with the shell's browser arguments and profile folder, one controller filling the window's
// content area, the bridge script on every document and both bridge transports answered through
// the core: web messages from the top document and from each frame, and requests for the shell's
// own addresses (http://<ipc scheme>.localhost/ and the content scheme's
// http(s)://<scheme>.localhost/).
//
// Every engine call is asynchronous; its completion arrives on this (the UI) thread through
// the message loop. Calls the window makes before the controller exists are kept and applied
// once it does.
#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/url.hpp"
#include "core/os.hpp"
#include "core/text.hpp"
#include "transport/custom_scheme.hpp"
#include "transport/message.hpp"
#include "transport/page_script.hpp"
#include "win32/com.hpp"
#include "win32/environment_options.hpp"
#include "win32/environment_starter.hpp"
#include "win32/handles.hpp"
#include "win32/webview2/webview2.hpp"
#include "win32/webview_host.hpp"

namespace casement {
extern const char webview2_carrier_js[];
}  // namespace casement

namespace casement::win32 {
namespace {

using namespace wv2;

// The runtime version that goes with SDK 1.0.3415, whose interfaces our declarations follow: the
// oldest runtime that has all of them. A runtime version of four numbers, never an SDK version.
constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"140.0.3415.0";

std::string hresult_text(HRESULT hr) { return win32_error_text(static_cast<unsigned long>(hr)); }

// The bridge script with the WebView2 carrier in the page's world (WebView2 gives a host no
// script world of its own): web messages through window.chrome.webview, which the page's
// Content-Security-Policy does not govern, and the custom-scheme carrier for what they cannot
// carry. Only the carriers read the key, from the outer function's one argument, which ends the
// script.
std::string bridge_script(const platform::WebviewSpec& desc) {
  std::string fallback =
      transport::scheme_carrier("{bridgeAddress: config.ipcBase, invokeKey: config.invokeKey}");
  std::string carrier = transport::call_script(
      "config, fallback, base64", webview2_carrier_js,
      "{invokeKey: config.invokeKey}, " + fallback + ", " + transport::base64_helper());
  std::string config =
      nlohmann::json{{"invokeKey", desc.invoke_key}, {"ipcBase", desc.bridge_address}}.dump();
  return transport::call_script("config", transport::page_world_script(desc, carrier), config) +
         ";";
}

// A string the engine allocated for us.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::string utf8() const { return text_ ? narrow(text_) : std::string(); }

 private:
  LPWSTR text_ = nullptr;
};

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using AcceleratorPressed =
    Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
            ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;

using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameCreated = Handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*,
                             ICoreWebView2FrameCreatedEventArgs*>;
using FrameMessageReceived =
    Handler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
            ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameDestroyed =
    Handler<ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>;

// A later interface of an engine object, when the runtime has it.
template <class I, class From>
ComPtr<I> query(From* from) {
  I* out = nullptr;
  if (!from || FAILED(from->QueryInterface(iid_of<I>(), reinterpret_cast<void**>(&out))) || !out)
    return {};
  return ComPtr<I>::adopt(out);
}

// Creating an environment or a controller can fail while the runtime updates itself; each
// failure starts again from a new environment (a new search), this many times in all.
constexpr int kCreationAttempts = 3;
// A second process failure this soon after the last one ends the program: the runtime or the
// page cannot be kept alive, and a window that keeps reloading helps nobody.
constexpr ULONGLONG kFailureWindowMs = 10000;

// The options the environment is created with. The runtime reads them through the getters;
// unset texts are empty strings, never null.
class EnvironmentOptions final : public Implements<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_arguments)
      : browser_arguments_(std::move(browser_arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return assign(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return assign(language_, value);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return assign(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  static HRESULT assign(std::wstring& field, LPCWSTR value) {
    try {
      field = value ? value : L"";
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  std::wstring browser_arguments_;
  std::wstring language_;
  std::wstring target_version_ = kTargetCompatibleBrowserVersion;
  BOOL single_sign_on_ = FALSE;
};

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A bridge call's body is read up to one byte past the core's limit, so that the core can
// tell "too large" from "exactly at the limit" without this side holding more than that.
Result<std::string> read_body(IStream* stream, std::size_t limit) {
  std::string body;
  char buffer[64 * 1024];
  const std::size_t read_limit = limit + 1;
  while (body.size() < read_limit) {
    ULONG want = static_cast<ULONG>(std::min(sizeof(buffer), read_limit - body.size()));
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, want, &got);
    if (FAILED(hr)) return Error{"the request body could not be read: " + hresult_text(hr)};
    body.append(buffer, got);
    if (got == 0 || hr == S_FALSE) break;
  }
  return body;
}

class WebView2Host final : public WebviewHost {
 public:
  ~WebView2Host() override;

  Result<void> create(HWND parent, const platform::WebviewSpec& desc, platform::Host& host,
                      const WebviewSite& site) override;
  void resize(RECT bounds) override;
  void focus() override;
  void evaluate(const std::string& script) override;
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
  // Counts a process failure; false (after reporting) when it came too soon after the last.
  bool survive_failure(const std::string& what);
  // Lets go of the engine's objects, taking our handlers off them first.
  void release_engine();
  // Both bridge transports, registered on the current web view (again after it is replaced).
  Result<void> register_bridge();
  void unregister_bridge();
  Result<void> add_shell_filters();
  bool is_shell_address(std::string_view uri) const;
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  // A web message from a document; `from_frame` tells which handler the engine raised.
  // `post` answers on the same object the message came from.
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args, bool from_frame,
                         const std::function<HRESULT(LPCWSTR)>& post);
  HRESULT on_frame_created(ICoreWebView2FrameCreatedEventArgs* args);
  void forget_frame(std::uint64_t id);
  HRESULT on_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  Result<transport::HttpRequest> read_request(ICoreWebView2WebResourceRequest* request);
  Result<ComPtr<ICoreWebView2WebResourceResponse>> make_response(
      const transport::HttpResponse& answer);
  // Set-up failures after create() returned have no caller left to fail; the host ends
  // start-up with them, as if creation itself had failed.
  void report(const std::string& what);

  HWND parent_ = nullptr;
  platform::WebviewSpec desc_;
  platform::Host* host_ = nullptr;
  WebviewSite site_;
  transport::SchemeEndpoint endpoint_;

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  EventRegistrationToken accelerator_token_{};
  EventRegistrationToken content_loading_token_{};
  EventRegistrationToken process_failed_token_{};
  bool accelerator_registered_ = false;
  bool content_loading_registered_ = false;
  bool process_failed_registered_ = false;
  // Made with the environment, for an intercepted request that nothing else can answer: no
  // request for the shell's addresses may go on to the network unanswered.
  ComPtr<ICoreWebView2WebResourceResponse> prepared_error_;

  // The frames the engine reported, each with the two handlers registered on it.
  struct FrameLink {
    std::uint64_t id = 0;
    ComPtr<ICoreWebView2Frame2> frame;
    EventRegistrationToken message{};
    EventRegistrationToken destroyed{};
  };
  // What register_bridge() registered, on which web view.
  struct BridgeRegistration {
    ComPtr<ICoreWebView2> webview;
    ComPtr<ICoreWebView2_4> webview4;
    std::optional<EventRegistrationToken> resource, message, frame_created;
    std::vector<FrameLink> frames;
  };
  BridgeRegistration bridge_;
  std::uint64_t next_frame_ = 0;

  RECT bounds_{};
  bool focus_wanted_ = false;
  bool navigated_ = false;
  // A script runs in the document that is current when it is sent: one sent after a
  // navigation was asked for but before it started would run in the old document and be lost.
  // So from every navigation the host starts until its new document loads, scripts wait here.
  bool document_ready_ = false;
  std::vector<std::string> pending_scripts_;
  int creation_attempts_ = 0;
  std::optional<ULONGLONG> last_failure_;
  // Completions may arrive after the window has gone; they find this false then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WebView2Host::~WebView2Host() {
  *alive_ = false;
  release_engine();
}

void WebView2Host::release_engine() {
  unregister_bridge();
  if (webview_) {
    if (content_loading_registered_) webview_->remove_ContentLoading(content_loading_token_);
    if (process_failed_registered_) webview_->remove_ProcessFailed(process_failed_token_);
  }
  content_loading_registered_ = process_failed_registered_ = false;
  if (controller_) {
    if (accelerator_registered_) controller_->remove_AcceleratorKeyPressed(accelerator_token_);
    // Closing ends the engine's page and its processes now, while the parent still exists.
    controller_->Close();
  }
  accelerator_registered_ = false;
  webview_.reset();
  controller_.reset();
  environment_.reset();
  prepared_error_.reset();
  navigated_ = false;
  document_ready_ = false;
}

void WebView2Host::report(const std::string& what) {
  host_->on_webview_failed("the web view " + desc_.label + " could not be set up: " + what);
}

Result<void> WebView2Host::create(HWND parent, const platform::WebviewSpec& desc,
                                  platform::Host& host, const WebviewSite& site) {
  parent_ = parent;
  desc_ = desc;
  host_ = &host;
  site_ = site;
  endpoint_ = {desc.bridge_address, desc.max_payload_bytes};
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
  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(widen(browser_arguments(desc_))));
  std::optional<std::wstring> data_folder;
  if (desc_.data_directory) data_folder = desc_.data_directory->wstring();
  std::weak_ptr<bool> alive = alive_;
  auto done = make_handler<EnvironmentCompleted>(
      [this, alive](HRESULT status, ICoreWebView2Environment* environment) {
        auto still = alive.lock();
        if (!still || !*still) return S_OK;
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
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::adopt(environment);
  prepared_error_.reset();
  HRESULT prepared = environment_->CreateWebResourceResponse(
      nullptr, 500, widen(transport::reason_phrase(500)).c_str(), L"", prepared_error_.put());
  if (FAILED(prepared) || !prepared_error_) {
    creation_failed("the WebView2 runtime cannot make a response for the bridge: ",
                    FAILED(prepared) ? prepared : E_POINTER);
    return S_OK;
  }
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

  ComPtr<ICoreWebView2Settings> settings;
  hr = webview_->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return Error{"the web view has no settings: " + hresult_text(hr)};
  struct Setting {
    const char* name;
    HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
    bool value;
  };
  // Zoom hotkeys and pinch follow the window setting; new windows and the title are left
  // to the engine (no handler for either is installed).
  const Setting table[] = {
      {"IsScriptEnabled", &ICoreWebView2Settings::put_IsScriptEnabled, desc_.javascript},
      {"IsWebMessageEnabled", &ICoreWebView2Settings::put_IsWebMessageEnabled, true},
      {"AreDevToolsEnabled", &ICoreWebView2Settings::put_AreDevToolsEnabled, desc_.devtools},
      {"AreDefaultContextMenusEnabled", &ICoreWebView2Settings::put_AreDefaultContextMenusEnabled,
       true},
      {"IsZoomControlEnabled", &ICoreWebView2Settings::put_IsZoomControlEnabled,
       desc_.zoom_hotkeys},
  };
  for (const Setting& s : table) {
    hr = (settings.get()->*s.put)(s.value ? TRUE : FALSE);
    if (FAILED(hr))
      return Error{std::string("the setting ") + s.name + " failed: " + hresult_text(hr)};
  }

  hr = controller_->put_Bounds(bounds_);
  if (FAILED(hr)) return Error{"the web view's bounds could not be set: " + hresult_text(hr)};
  hr = controller_->put_IsVisible(TRUE);
  if (FAILED(hr)) return Error{"the web view could not be shown: " + hresult_text(hr)};

  std::weak_ptr<bool> alive = alive_;
  auto accelerator = make_handler<AcceleratorPressed>(
      [this, alive](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        auto still = alive.lock();
        if (!still || !*still || !args) return S_OK;
        return on_accelerator(args);
      });
  hr = controller_->add_AcceleratorKeyPressed(accelerator.get(), &accelerator_token_);
  if (FAILED(hr)) return Error{"the accelerator key handler failed: " + hresult_text(hr)};
  accelerator_registered_ = true;

  if (auto bridge = register_bridge(); !bridge) return bridge.take_error();

  // A new document has started loading: scripts sent from here on run in it.
  auto loading = make_handler<ContentLoading>(
      [this, alive](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        auto still = alive.lock();
        if (!still || !*still) return S_OK;
        return on_content_loading();
      });
  hr = webview_->add_ContentLoading(loading.get(), &content_loading_token_);
  if (FAILED(hr)) return Error{"the content loading handler failed: " + hresult_text(hr)};
  content_loading_registered_ = true;

  auto failed = make_handler<ProcessFailed>(
      [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto still = alive.lock();
        if (!still || !*still || !args) return S_OK;
        return on_process_failed(args);
      });
  hr = webview_->add_ProcessFailed(failed.get(), &process_failed_token_);
  if (FAILED(hr)) return Error{"the process failure handler failed: " + hresult_text(hr)};
  process_failed_registered_ = true;

  // The page is opened once the engine has taken the bridge script, so that the first
  // document already has it.
  auto added = make_handler<ScriptAdded>([this, alive](HRESULT status, LPCWSTR) {
    auto still = alive.lock();
    if (!still || !*still) return S_OK;
    return on_script_added(status);
  });
  hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(desc_)).c_str(),
                                                     added.get());
  if (FAILED(hr)) return Error{"the bridge script could not be added: " + hresult_text(hr)};
  return {};
}

HRESULT WebView2Host::on_script_added(HRESULT status) {
  if (!webview_) return S_OK;
  if (FAILED(status)) {
    // Without the bridge the page cannot call the host; it still opens.
    report("the bridge script was not added: " + hresult_text(status));
  }
  HRESULT hr = webview_->Navigate(widen(desc_.url).c_str());
  if (FAILED(hr)) {
    report("the navigation to " + desc_.url + " failed: " + hresult_text(hr));
    return S_OK;
  }
  navigated_ = true;
  if (desc_.focus && focus_wanted_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

HRESULT WebView2Host::on_content_loading() {
  // Scripts sent after the navigation started run in the new document; ContentLoading is the
  // first event that certainly comes after that start.
  document_ready_ = true;
  for (const auto& script : std::exchange(pending_scripts_, {})) evaluate(script);
  return S_OK;
}

bool WebView2Host::survive_failure(const std::string& what) {
  const ULONGLONG now = GetTickCount64();
  if (last_failure_ && now - *last_failure_ < kFailureWindowMs) {
    host_->on_webview_failed("the web view " + desc_.label + " failed again within " +
                             std::to_string(kFailureWindowMs / 1000) + " seconds: " + what);
    return false;
  }
  last_failure_ = now;
  return true;
}

HRESULT WebView2Host::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      // The engine shows its error page in place of the page: open the page again.
      if (!survive_failure("the page's render process exited")) return S_OK;
      document_ready_ = false;
      HRESULT hr = webview_->Reload();
      if (FAILED(hr))
        host_->on_webview_failed("the web view " + desc_.label +
                                 " could not reload its page: " + hresult_text(hr));
      return S_OK;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // The web view is closed for good: a new environment, controller and web view, set up
      // as the first were and opening the content address again.
      if (!survive_failure("the WebView2 browser process exited")) return S_OK;
      // The engine still holds the handler that runs now; our references go, its stay.
      release_engine();
      if (auto started = start_environment(); !started)
        host_->on_webview_failed("the web view " + desc_.label +
                                 " could not be made again: " + started.error().message);
      return S_OK;
    }
    default:
      // Other processes (GPU, utility, a frame's renderer) the engine starts again itself.
      return S_OK;
  }
}

Result<void> WebView2Host::register_bridge() {
  unregister_bridge();
  bridge_.webview = webview_;
  std::weak_ptr<bool> alive = alive_;

  if (auto filters = add_shell_filters(); !filters) return filters.take_error();
  auto requested = make_handler<ResourceRequested>(
      [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto still = alive.lock();
        if (!still || !*still || !args) return S_OK;
        return on_resource_requested(args);
      });
  EventRegistrationToken token{};
  HRESULT hr = webview_->add_WebResourceRequested(requested.get(), &token);
  if (FAILED(hr)) return Error{"the bridge transport handler failed: " + hresult_text(hr)};
  bridge_.resource = token;

  auto message = make_handler<MessageReceived>(
      [this, alive](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto still = alive.lock();
        if (!still || !*still || !args || !sender) return S_OK;
        return on_web_message(
            args, false, [sender](LPCWSTR json) { return sender->PostWebMessageAsJson(json); });
      });
  hr = webview_->add_WebMessageReceived(message.get(), &token);
  if (FAILED(hr)) return Error{"the bridge's message handler failed: " + hresult_text(hr)};
  bridge_.message = token;

  // Frames are reported by later runtimes only. Without them a frame's messages reach no
  // handler: its calls go unanswered, and none is ever taken for the top document's.
  bridge_.webview4 = query<ICoreWebView2_4>(webview_.get());
  if (bridge_.webview4) {
    auto created = make_handler<FrameCreated>(
        [this, alive](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
          auto still = alive.lock();
          if (!still || !*still || !args) return S_OK;
          return on_frame_created(args);
        });
    hr = bridge_.webview4->add_FrameCreated(created.get(), &token);
    if (FAILED(hr)) return Error{"the bridge's frame handler failed: " + hresult_text(hr)};
    bridge_.frame_created = token;
  }
  return {};
}

void WebView2Host::unregister_bridge() {
  for (auto& link : std::exchange(bridge_.frames, {})) {
    link.frame->remove_WebMessageReceived(link.message);
    link.frame->remove_Destroyed(link.destroyed);
  }
  if (bridge_.webview4 && bridge_.frame_created)
    bridge_.webview4->remove_FrameCreated(*bridge_.frame_created);
  if (bridge_.webview) {
    if (bridge_.message) bridge_.webview->remove_WebMessageReceived(*bridge_.message);
    if (bridge_.resource) bridge_.webview->remove_WebResourceRequested(*bridge_.resource);
  }
  bridge_ = {};
}

Result<void> WebView2Host::add_shell_filters() {
  // Every port of each shell host: a page at http://casement.localhost:8080 would count as the
  // shell's own as much as one at port 80.
  std::vector<std::wstring> patterns;
  for (const std::string& base : {"http://" + desc_.ipc_scheme + ".localhost",
                                  "http://" + desc_.content_scheme + ".localhost",
                                  "https://" + desc_.content_scheme + ".localhost"}) {
    patterns.push_back(widen(base) + L"/*");
    patterns.push_back(widen(base) + L":*");
  }
  // The two-argument filter leaves out requests of cross-origin frames and of workers, which
  // would then go to whatever listens on the loopback interface; runtimes that have the
  // request-source-kinds filter get it for every sender.
  auto webview22 = query<ICoreWebView2_22>(webview_.get());
  for (const std::wstring& pattern : patterns) {
    HRESULT hr = webview22 ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                 pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                           : webview_->AddWebResourceRequestedFilter(
                                 pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr))
      return Error{"the filter for " + narrow(pattern) + " failed: " + hresult_text(hr)};
  }
  return {};
}

bool WebView2Host::is_shell_address(std::string_view uri) const {
  auto url = Url::parse(uri);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
  if (url->host() == desc_.content_scheme + ".localhost") return true;
  return url->scheme() == "http" && url->host() == desc_.ipc_scheme + ".localhost";
}

HRESULT WebView2Host::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                     bool from_frame, const std::function<HRESULT(LPCWSTR)>& post) {
  // The bridge script posts each call as a string; anything else is the page's own message.
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
  transport::DecodedMessage decoded = transport::decode_call(text.utf8());
  if (!decoded.id) return S_OK;

  platform::BridgeAnswer answer{platform::BridgeAnswer::Kind::Rejected, {}};
  if (!decoded.call) {
    answer.body = decoded.call.error().message;
  } else {
    platform::BridgeCall call = std::move(decoded.call).value();
    CoString source;
    std::string address = SUCCEEDED(args->get_Source(source.put())) ? source.utf8() : "";
    // The engine names the sender by its document's address, which cannot tell a sandboxed
    // document from its address's origin: the bridge script's own view of its document may
    // make the call remote, never local. So does a message that arrived where its sender
    // would not have sent it.
    bool doubtful = decoded.opaque_origin || decoded.from_subframe != from_frame;
    call.caller = doubtful ? "null" : transport::sender_origin(address);
    call.webview_label = desc_.label;
    call.window_label = site_.window_label;
    answer = host_->on_bridge_call(std::move(call));
  }
  if (answer.kind == platform::BridgeAnswer::Kind::Dropped) return S_OK;
  HRESULT hr = post(widen(transport::encode_answer(*decoded.id, answer)).c_str());
  if (FAILED(hr))
    os::write_stderr(
        "casement: a bridge answer could not be posted to its page: " + hresult_text(hr) + "\n");
  return S_OK;
}

HRESULT WebView2Host::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
  FrameLink link;
  link.id = ++next_frame_;
  link.frame = query<ICoreWebView2Frame2>(frame.get());
  if (!link.frame) return S_OK;  // a runtime without frame messages: see register_bridge()
  std::weak_ptr<bool> alive = alive_;
  std::uint64_t id = link.id;
  auto message = make_handler<FrameMessageReceived>(
      [this, alive](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* a) {
        auto still = alive.lock();
        if (!still || !*still || !a) return S_OK;
        auto answer_to = query<ICoreWebView2Frame2>(sender);
        if (!answer_to) return S_OK;
        return on_web_message(
            a, true, [&answer_to](LPCWSTR json) { return answer_to->PostWebMessageAsJson(json); });
      });
  auto destroyed = make_handler<FrameDestroyed>([this, alive, id](ICoreWebView2Frame*, IUnknown*) {
    auto still = alive.lock();
    if (still && *still) forget_frame(id);
    return S_OK;
  });
  HRESULT hr = link.frame->add_WebMessageReceived(message.get(), &link.message);
  if (FAILED(hr)) return S_OK;
  hr = link.frame->add_Destroyed(destroyed.get(), &link.destroyed);
  if (FAILED(hr)) {
    link.frame->remove_WebMessageReceived(link.message);
    return S_OK;
  }
  bridge_.frames.push_back(std::move(link));
  return S_OK;
}

void WebView2Host::forget_frame(std::uint64_t id) {
  auto it = std::find_if(bridge_.frames.begin(), bridge_.frames.end(),
                         [id](const FrameLink& link) { return link.id == id; });
  if (it == bridge_.frames.end()) return;
  FrameLink link = std::move(*it);
  bridge_.frames.erase(it);
  link.frame->remove_WebMessageReceived(link.message);
  link.frame->remove_Destroyed(link.destroyed);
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

Result<transport::HttpRequest> WebView2Host::read_request(
    ICoreWebView2WebResourceRequest* request) {
  transport::HttpRequest out;
  CoString uri, method;
  HRESULT hr = request->get_Uri(uri.put());
  if (FAILED(hr)) return Error{"the request has no address: " + hresult_text(hr)};
  hr = request->get_Method(method.put());
  if (FAILED(hr)) return Error{"the request has no method: " + hresult_text(hr)};
  out.url = uri.utf8();
  out.method = method.utf8();

  // Every header as the engine reports it; Origin among them names the calling document
  // (a frame's own origin for a call from a frame).
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
  hr = request->get_Headers(headers.put());
  if (SUCCEEDED(hr) && headers) hr = headers->GetIterator(it.put());
  if (FAILED(hr) || !it) return Error{"the request's headers cannot be read: " + hresult_text(hr)};
  BOOL has = FALSE;
  for (hr = it->get_HasCurrentHeader(&has); SUCCEEDED(hr) && has; hr = it->MoveNext(&has)) {
    CoString name, value;
    hr = it->GetCurrentHeader(name.put(), value.put());
    if (FAILED(hr)) break;
    out.headers.emplace_back(name.utf8(), value.utf8());
  }
  if (FAILED(hr)) return Error{"the request's headers cannot be read: " + hresult_text(hr)};

  ComPtr<IStream> content;
  hr = request->get_Content(content.put());
  if (FAILED(hr)) return Error{"the request's body cannot be read: " + hresult_text(hr)};
  if (content) {
    auto body = read_body(content.get(), endpoint_.max_payload_bytes);
    if (!body) return body.take_error();
    out.body = std::move(body).value();
  } else {
    // A preflight has no body; a call without one never reached us whole.
    out.body_missing = out.method != "OPTIONS";
  }
  out.webview_label = desc_.label;
  out.window_label = site_.window_label;
  return out;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> WebView2Host::make_response(
    const transport::HttpResponse& answer) {
  int status = answer.status;
  std::wstring headers;
  const std::string* body = &answer.body;
  static const std::string nothing;
  if (answer.drop) {
    // A dropped call gets nothing a page could read: 403 with no body and no CORS header,
    // so the engine fails the page's fetch as a network error. Putting no response at all
    // would let the request go on to the network instead.
    status = 403;
    body = &nothing;
  } else {
    for (const auto& [name, value] : answer.headers) {
      // A line break would let one header smuggle in others.
      if (has_line_break(name) || has_line_break(value)) continue;
      if (!headers.empty()) headers += L"\r\n";
      headers += widen(name) + L": " + widen(value);
    }
  }
  ComPtr<IStream> stream;
  if (!body->empty()) {
    if (body->size() > UINT_MAX) return Error{"the answer is too large for the engine"};
    stream = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(body->data()),
                                                      static_cast<UINT>(body->size())));
    if (!stream) return Error{"no memory for the answer's body"};
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = environment_->CreateWebResourceResponse(
      stream.get(), status, widen(transport::reason_phrase(status)).c_str(), headers.c_str(),
      response.put());
  if (FAILED(hr) || !response) return Error{"the answer could not be made: " + hresult_text(hr)};
  return response;
}

HRESULT WebView2Host::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!environment_) return S_OK;
  // Every filter is the shell's, and none of its requests may go on to the network: one the
  // handler cannot even read gets the prepared answer.
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())))
    return args->put_Response(prepared_error_.get());
  // The event is the web view's: a request some other filter let through is not ours.
  if (!is_shell_address(uri.utf8())) return S_OK;
  transport::HttpResponse answer;
  if (auto read = read_request(request.get())) {
    answer = transport::answer_request(*host_, std::move(read).value(), endpoint_);
  } else {
    answer.status = 400;
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = read.error().message;
  }
  auto response = make_response(answer);
  if (!response) {
    // One call that cannot be answered is that call's failure, not the web view's.
    os::write_stderr("casement: a bridge answer could not be made: " + response.error().message +
                     "\n");
    return args->put_Response(prepared_error_.get());
  }
  return args->put_Response(response->get());
}

void WebView2Host::resize(RECT bounds) {
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
}

void WebView2Host::focus() {
  focus_wanted_ = true;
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

}  // namespace casement::win32
