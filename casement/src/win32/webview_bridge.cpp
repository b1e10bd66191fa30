#include "win32/webview_bridge.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <climits>
#include <utility>

#include <nlohmann/json.hpp>

#include "casement/system.hpp"
#include "casement/url.hpp"
#include "core/os.hpp"
#include "transport/document.hpp"
#include "transport/message.hpp"
#include "transport/page_script.hpp"
#include "win32/com.hpp"

namespace casement {
extern const char webview2_carrier_js[];
}  // namespace casement

namespace casement::win32 {
namespace {

using namespace wv2;

using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameCreated = Handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*,
                             ICoreWebView2FrameCreatedEventArgs*>;
using FrameMessageReceived =
    Handler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
            ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameDestroyed =
    Handler<ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using FrameNavigationStarting =
    Handler<ICoreWebView2FrameNavigationStartingEventHandler, ICoreWebView2Frame*,
            ICoreWebView2NavigationStartingEventArgs*>;
using FrameContentLoading = Handler<ICoreWebView2FrameContentLoadingEventHandler,
                                    ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*>;
using FrameNavigationCompleted =
    Handler<ICoreWebView2FrameNavigationCompletedEventHandler, ICoreWebView2Frame*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;

// What a call's message holds besides its body: id, command key, bridge key, flags.
constexpr std::size_t kMessageEnvelopeBytes = 64 * 1024;

// A carrier's hello is a short message; anything longer is no hello.
constexpr std::size_t kMaxHelloLength = 1024;
// The custom-scheme hello's address after the bridge's own: a command key's address never
// holds a raw "/" (the carrier percent-encodes it), so no call can name this one.
constexpr std::string_view kHelloPath = "hello/";

// Whether two tokens are the same, in a time that depends on their lengths alone.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The run's key as a hello answer carries it: each byte of it XOR the byte of the carrier's
// nonce at the same place, in base64. The answer is a message every page script of its
// document may read; the nonce went from the carrier to the host only, so the key does not
// show in it. Nothing for a nonce shorter than the key.
std::optional<std::string> padded_key(const std::string& key, const std::string& nonce) {
  if (nonce.size() < key.size()) return std::nullopt;
  std::string out(key.size(), '\0');
  for (std::size_t i = 0; i < key.size(); ++i) out[i] = static_cast<char>(key[i] ^ nonce[i]);
  return transport::base64_encode(out);
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// The request's body, read as every backend reads one (transport::read_body).
Result<std::string> read_body(IStream* stream, std::size_t limit) {
  bool ended = false;
  return transport::read_body(
      [&](char* buffer, std::size_t want) -> Result<std::size_t> {
        if (ended) return std::size_t{0};
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, static_cast<ULONG>(want), &got);
        if (FAILED(hr)) return Error{"the request body could not be read: " + hresult_text(hr)};
        // S_FALSE: fewer bytes than asked for, and the stream's end.
        if (hr == S_FALSE) ended = true;
        return std::size_t{got};
      },
      limit);
}

}  // namespace

// The bridge script with the WebView2 carrier in the page's world (WebView2 gives a host no
// script world of its own): web messages through window.chrome.webview, which the page's
// Content-Security-Policy does not govern, and the custom-scheme carrier for what they cannot
// carry. Only the carriers read the key, from the outer function's one argument, which ends the
// script.
std::string bridge_script(const platform::WebviewSpec& desc, bool filters_every_frame) {
  // The script is the same in every document, so it holds no key: the carrier asks the host
  // for its document's own token and, where the document is of local origin, the key (see
  // webview2_carrier.js). The custom-scheme carrier is made before page scripts run and reads
  // the key when it sends.
  std::string fallback =
      "function (keyOf) { return " +
      transport::scheme_carrier("{bridgeAddress: config.ipcBase, invokeKey: keyOf}") + "; }";
  std::string carrier = transport::call_script(
      "config, makeFallback, base64", webview2_carrier_js,
      "{ipcBase: config.ipcBase, everyFrame: config.everyFrame}, " + fallback + ", " +
          transport::base64_helper());
  std::string config =
      nlohmann::json{{"ipcBase", desc.bridge_address}, {"everyFrame", filters_every_frame}}
          .dump();
  return transport::call_script("config", transport::page_world_script(desc, carrier), config) +
         ";";
}

WebviewBridge::WebviewBridge(const platform::WebviewSpec& desc, std::string window_label,
                             platform::Host& host)
    : webview_label_(desc.label),
      window_label_(std::move(window_label)),
      ipc_scheme_(desc.ipc_scheme),
      content_scheme_(desc.content_scheme),
      host_(&host),
      endpoint_{desc.bridge_address, desc.max_payload_bytes},
      invoke_key_(desc.invoke_key) {
  top_.document = transport::mint_document();
}

WebviewBridge::~WebviewBridge() {
  *alive_ = false;
  // The window is going: the core forgets its documents with it.
  report_ends_ = false;
  release();
}

bool WebviewBridge::filters_every_frame() const {
  return webview_ && query<ICoreWebView2_22>(webview_.get());
}

HRESULT WebviewBridge::use_environment(ICoreWebView2Environment* environment) {
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::adopt(environment);
  prepared_error_.reset();
  HRESULT hr = environment_->CreateWebResourceResponse(
      nullptr, 500, widen(transport::reason_phrase(500)).c_str(), L"", prepared_error_.put());
  if (SUCCEEDED(hr) && !prepared_error_) hr = E_POINTER;
  if (FAILED(hr)) environment_.reset();
  return hr;
}

void WebviewBridge::release() {
  detach();
  environment_.reset();
  prepared_error_.reset();
}

Result<void> WebviewBridge::attach(ICoreWebView2* webview) {
  detach();
  webview->AddRef();
  webview_ = ComPtr<ICoreWebView2>::adopt(webview);

  if (auto filters = add_shell_filters(); !filters) return filters.take_error();
  auto requested = make_guarded_handler<ResourceRequested>(
      alive_, [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (!args) return S_OK;
        return on_resource_requested(args);
      });
  EventRegistrationToken token{};
  HRESULT hr = webview_->add_WebResourceRequested(requested.get(), &token);
  if (FAILED(hr)) return Error{"the bridge transport handler failed: " + hresult_text(hr)};
  resource_ = token;

  auto message = make_guarded_handler<MessageReceived>(
      alive_, [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (!args) return S_OK;
        return on_web_message(top_, args, false);
      });
  hr = webview_->add_WebMessageReceived(message.get(), &token);
  if (FAILED(hr)) return Error{"the bridge's message handler failed: " + hresult_text(hr)};
  top_.message = token;
  if (auto listened = listen_to_navigations(top_); !listened) return listened.take_error();

  // A page whose render process ended is replaced by the engine's error page: its document and
  // its frames' are gone.
  auto failed = make_guarded_handler<ProcessFailed>(
      alive_, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
          end_document(top_);
          for (auto& frame : frames_) end_document(*frame);
        }
        return S_OK;
      });
  hr = webview_->add_ProcessFailed(failed.get(), &token);
  if (FAILED(hr)) return Error{"the bridge's process failure handler failed: " + hresult_text(hr)};
  process_failed_ = token;

  // Frames are reported by later runtimes only. Without them a frame's messages reach no
  // handler: its carrier is never greeted, and none is ever taken for the top document's.
  webview4_ = query<ICoreWebView2_4>(webview_.get());
  if (webview4_) {
    auto created = make_guarded_handler<FrameCreated>(
        alive_, [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
          if (!args) return S_OK;
          return on_frame_created(args);
        });
    hr = webview4_->add_FrameCreated(created.get(), &token);
    if (FAILED(hr)) return Error{"the bridge's frame handler failed: " + hresult_text(hr)};
    frame_created_ = token;
  }
  return {};
}

Result<void> WebviewBridge::listen_to_navigations(Channel& channel) {
  // The events' arguments all say which navigation they belong to.
  auto navigation_of = [](auto* args) {
    UINT64 id = 0;
    if (args) args->get_NavigationId(&id);
    return static_cast<std::uint64_t>(id);
  };
  EventRegistrationToken token{};
  HRESULT hr = S_OK;
  std::uint64_t id = channel.id;
  // The channel is found again by its id: a frame's may be gone by the time an event comes.
  auto with_channel = [this, id](auto&& act) {
    Channel* c = id == 0 ? &top_ : nullptr;
    for (auto& frame : frames_)
      if (frame->id == id) c = frame.get();
    if (c) act(*c);
    return S_OK;
  };
  if (!channel.frame) {
    auto starting = make_guarded_handler<NavigationStarting>(
        alive_, [=, this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return with_channel([&](Channel& c) { navigation_starting(c, navigation_of(args)); });
        });
    hr = webview_->add_NavigationStarting(starting.get(), &token);
    if (SUCCEEDED(hr)) channel.starting = token;
    auto loading = make_guarded_handler<ContentLoading>(
        alive_, [=, this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
          return with_channel([&](Channel& c) { content_loading(c, navigation_of(args)); });
        });
    if (SUCCEEDED(hr)) hr = webview_->add_ContentLoading(loading.get(), &token);
    if (SUCCEEDED(hr)) channel.loading = token;
    auto completed = make_guarded_handler<NavigationCompleted>(
        alive_, [=, this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          return with_channel([&](Channel& c) { navigation_completed(c, navigation_of(args)); });
        });
    if (SUCCEEDED(hr)) hr = webview_->add_NavigationCompleted(completed.get(), &token);
    if (SUCCEEDED(hr)) channel.completed = token;
  } else {
    auto starting = make_guarded_handler<FrameNavigationStarting>(
        alive_, [=, this](ICoreWebView2Frame*, ICoreWebView2NavigationStartingEventArgs* args) {
          return with_channel([&](Channel& c) { navigation_starting(c, navigation_of(args)); });
        });
    hr = channel.frame->add_NavigationStarting(starting.get(), &token);
    if (SUCCEEDED(hr)) channel.starting = token;
    auto loading = make_guarded_handler<FrameContentLoading>(
        alive_, [=, this](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs* args) {
          return with_channel([&](Channel& c) { content_loading(c, navigation_of(args)); });
        });
    if (SUCCEEDED(hr)) hr = channel.frame->add_ContentLoading(loading.get(), &token);
    if (SUCCEEDED(hr)) channel.loading = token;
    auto completed = make_guarded_handler<FrameNavigationCompleted>(
        alive_, [=, this](ICoreWebView2Frame*, ICoreWebView2NavigationCompletedEventArgs* args) {
          return with_channel([&](Channel& c) { navigation_completed(c, navigation_of(args)); });
        });
    if (SUCCEEDED(hr)) hr = channel.frame->add_NavigationCompleted(completed.get(), &token);
    if (SUCCEEDED(hr)) channel.completed = token;
  }
  if (FAILED(hr)) return Error{"the bridge's navigation handlers failed: " + hresult_text(hr)};
  return {};
}

void WebviewBridge::forget_channel(Channel& channel) {
  // Handlers come off the object they were put on; the top level's are the web view's.
  if (channel.frame) {
    ICoreWebView2Frame2* f = channel.frame.get();
    if (channel.message) f->remove_WebMessageReceived(*channel.message);
    if (channel.destroyed) f->remove_Destroyed(*channel.destroyed);
    if (channel.starting) f->remove_NavigationStarting(*channel.starting);
    if (channel.loading) f->remove_ContentLoading(*channel.loading);
    if (channel.completed) f->remove_NavigationCompleted(*channel.completed);
  } else if (webview_) {
    if (channel.message) webview_->remove_WebMessageReceived(*channel.message);
    if (channel.starting) webview_->remove_NavigationStarting(*channel.starting);
    if (channel.loading) webview_->remove_ContentLoading(*channel.loading);
    if (channel.completed) webview_->remove_NavigationCompleted(*channel.completed);
  }
  channel.message.reset();
  channel.destroyed.reset();
  channel.starting.reset();
  channel.loading.reset();
  channel.completed.reset();
}

void WebviewBridge::detach() {
  // The engine's objects go: so do the documents they showed (a new web view starts from a
  // document of its own).
  for (auto& frame : std::exchange(frames_, {})) {
    forget_channel(*frame);
    if (report_ends_ && host_) host_->on_document_ended(frame->document);
  }
  forget_channel(top_);
  if (webview_) end_document(top_);
  if (webview4_ && frame_created_) webview4_->remove_FrameCreated(*frame_created_);
  if (webview_) {
    if (resource_) webview_->remove_WebResourceRequested(*resource_);
    if (process_failed_) webview_->remove_ProcessFailed(*process_failed_);
  }
  webview_.reset();
  webview4_.reset();
  resource_.reset();
  frame_created_.reset();
  process_failed_.reset();
}

void WebviewBridge::end_document(Channel& channel) {
  platform::DocumentId gone = std::exchange(channel.document, transport::mint_document());
  channel.greeted = channel.opaque = channel.claims_frame = channel.local = false;
  channel.held.clear();
  if (report_ends_ && host_) host_->on_document_ended(gone);
}

void WebviewBridge::navigation_starting(Channel& channel, std::uint64_t navigation) {
  // Until the navigation brings its document or ends, what is sent to the channel may reach
  // either document (a script sent now runs in the new one): it waits.
  if (std::find(channel.navigations.begin(), channel.navigations.end(), navigation) ==
      channel.navigations.end())
    channel.navigations.push_back(navigation);
}

void WebviewBridge::content_loading(Channel& channel, std::uint64_t navigation) {
  // A new document: the old one's answers and deliveries are dropped with it. Navigations
  // started before this one are over too.
  std::erase_if(channel.navigations, [&](std::uint64_t n) { return n <= navigation; });
  end_document(channel);
}

void WebviewBridge::navigation_completed(Channel& channel, std::uint64_t navigation) {
  std::erase(channel.navigations, navigation);
  if (!channel.navigations.empty()) return;
  // A navigation that brought no document (cancelled, a download, no content): the document
  // is still there, and gets what waited for it, in order.
  for (auto& [script, text] : std::exchange(channel.held, {})) send_now(channel, script, text);
}

void WebviewBridge::send(Channel& channel, bool script, std::wstring text) {
  if (!channel.navigations.empty()) {
    channel.held.emplace_back(script, std::move(text));
    return;
  }
  send_now(channel, script, text);
}

void WebviewBridge::send_now(Channel& channel, bool script, const std::wstring& text) {
  HRESULT hr = S_OK;
  if (channel.frame) {
    hr = script ? channel.frame->ExecuteScript(text.c_str(), nullptr)
                : channel.frame->PostWebMessageAsJson(text.c_str());
  } else if (webview_) {
    hr = script ? webview_->ExecuteScript(text.c_str(), nullptr)
                : webview_->PostWebMessageAsJson(text.c_str());
  }
  if (FAILED(hr))
    os::write_stderr("casement: a bridge answer could not be sent to its page: " +
                     hresult_text(hr) + "\n");
}

WebviewBridge::Channel* WebviewBridge::channel_showing(std::string_view token) {
  if (token.empty()) return nullptr;
  if (same_token(top_.document.token, token)) return &top_;
  for (auto& frame : frames_)
    if (same_token(frame->document.token, token)) return frame.get();
  return nullptr;
}

void WebviewBridge::deliver(const platform::DocumentId& document, const std::string& script) {
  Channel* channel = channel_showing(document.token);
  if (!channel || !webview_) return;
  send(*channel, true, widen(script));
}

Result<void> WebviewBridge::add_shell_filters() {
  // Every form of each shell host the engine can report: either scheme, any port, a user name
  // (http://u@casement.localhost:8080/ is that host as much as http://casement.localhost/ is),
  // and the root's trailing dot. The engine lower-cases hosts, so letter case needs no
  // pattern of its own. A pattern may also match some other address (a user name's `*` can
  // swallow a whole address); the handler parses the address and lets those go.
  std::vector<std::wstring> patterns;
  for (const std::string& host : shell_hosts())
    for (const char* scheme : {"http://", "https://"})
      for (const char* user : {"", "*@"})
        for (const char* dot : {"", "."})
          for (const char* tail : {"/*", ":*"})
            patterns.push_back(widen(std::string(scheme) + user + host + dot + tail));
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

std::vector<std::string> WebviewBridge::shell_hosts() const {
  return {ipc_scheme_ + ".localhost", content_scheme_ + ".localhost"};
}

bool WebviewBridge::is_shell_address(std::string_view uri) const {
  auto url = Url::parse(uri);
  if (!url || !url->has_authority()) return false;
  return is_shell_host(url->host());
}

bool WebviewBridge::is_shell_host(std::string host) const {
  // The parser lower-cases the host; a name with the root's dot is the same name.
  if (host.ends_with('.')) host.pop_back();
  for (const std::string& shell : shell_hosts())
    if (host == shell) return true;
  return false;
}

std::string WebviewBridge::message_caller(std::string_view address) const {
  // An address with a user name is no document the shell or the CRM would show: a page
  // that put one there wants to pass for another's origin, and is counted as no origin.
  auto url = Url::parse(address);
  if (url && url->has_authority()) {
    std::string_view rest = address.substr(address.find("//") + 2);
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos)
      return "null";
  }
  return transport::sender_origin(address);
}

HRESULT WebviewBridge::on_web_message(Channel& channel,
                                      ICoreWebView2WebMessageReceivedEventArgs* args,
                                      bool from_frame) {
  // The bridge script posts each call as a string; anything else is the page's own message.
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
  // The engine says nothing of a message's size before handing over its text; the text is
  // measured before anything else is done with it. Every UTF-16 unit is at least one byte of
  // the call, so a text this long holds a body past the limit: the bridge script never sends
  // one (it refuses such a call itself), so it is dropped unread.
  if (text.length() > endpoint_.max_payload_bytes + kMessageEnvelopeBytes) {
    // Noted once: a page sending them by the thousand must not flood standard error.
    static bool noted = false;
    if (!std::exchange(noted, true))
      os::write_stderr(
          "casement: dropped a web message past the bridge's size limit (noted once)\n");
    return S_OK;
  }
  CoString source;
  std::string address = SUCCEEDED(args->get_Source(source.put())) ? source.utf8() : "";

  std::string utf8 = text.utf8();
  if (utf8.size() <= kMaxHelloLength && utf8.find("\"hello\"") != std::string::npos) {
    auto message = nlohmann::json::parse(utf8, nullptr, false);
    if (message.is_object() && message.contains("hello")) {
      on_hello(channel, message, address, from_frame);
      return S_OK;
    }
  }
  // A document's calls come after its carrier was greeted, and name the document: anything
  // else (a call of a document that has gone, one that names another document) is nobody's.
  if (!channel.greeted) return S_OK;
  // A document the run's key was not given to is vouched for by the host: its calls are
  // judged as what the engine says it is, and can only be refused or served as that.
  std::optional<std::string_view> vouched;
  if (!channel.local) vouched = invoke_key_;
  transport::DecodedMessage decoded = transport::decode_call(utf8, vouched);
  if (!decoded.id || !same_token(decoded.document, channel.document.token)) return S_OK;

  platform::BridgeCall call = std::move(decoded.call);
  // The engine names the sender by its document's address, which cannot tell a sandboxed
  // document from its address's origin: the bridge script's own view of its document, said
  // in its hello before any page script ran, may make the call remote, never local. So does a
  // message that arrived where its sender would not have sent it.
  bool doubtful = channel.opaque || channel.claims_frame != from_frame ||
                  decoded.opaque_origin || decoded.from_subframe != from_frame;
  call.caller = doubtful ? "null" : message_caller(address);
  call.webview_label = webview_label_;
  call.window_label = window_label_;
  call.document = channel.document;
  call.top_document = !from_frame;
  platform::DocumentId asked = channel.document;
  std::weak_ptr<bool> alive = alive_;
  platform::BridgeAnswer answer = host_->on_bridge_call(std::move(call));
  // The call may have taken the window, and this bridge, with it.
  auto still = alive.lock();
  if (!still || !*still || answer.kind == platform::BridgeAnswer::Kind::Dropped) return S_OK;
  // The answer goes to the document that asked, only while a frame still shows it.
  Channel* asker = channel_showing(asked.token);
  if (!asker) return S_OK;
  send(*asker, false, widen(transport::encode_answer(*decoded.id, answer)));
  return S_OK;
}

void WebviewBridge::on_hello(Channel& channel, const nlohmann::json& message,
                             const std::string& address, bool from_frame) {
  // Only the first hello of a document is answered: the carrier's, which runs before any page
  // script of its document and posts it at once. A page script's own hello gets nothing.
  if (channel.greeted) return;
  const nlohmann::json& hello = message["hello"];
  if (!hello.is_string()) return;
  auto nonce = transport::base64_decode(hello.get<std::string>());
  if (!nonce) return;
  auto flag = [&](const char* name) {
    auto it = message.find(name);
    return it != message.end() && it->is_boolean() && it->get<bool>();
  };
  channel.greeted = true;
  channel.opaque = flag("opaque");
  channel.claims_frame = flag("frame");
  bool doubtful = channel.opaque || channel.claims_frame != from_frame;
  std::string caller = doubtful ? "null" : message_caller(address);
  // The run's key only for a document of local origin, as the core judges origins.
  std::optional<std::string> key;
  if (!doubtful && host_->is_local_origin(caller)) key = padded_key(invoke_key_, *nonce);
  channel.local = key.has_value();
  nlohmann::json answer = {
      {"hello",
       {{"document", channel.document.token}, {"key", key ? nlohmann::json(*key) : nullptr}}}};
  send(channel, false, widen(answer.dump()));
}

transport::HttpResponse WebviewBridge::hello_response(const transport::HttpRequest& request) {
  // A document the engine reports no frame object for (a frame inside a frame) has no message
  // channel; its carrier asks here. The engine sets the Origin header, which page scripts
  // cannot write, and says "null" for a sandboxed document.
  transport::HttpResponse r;
  const std::string* origin = nullptr;
  for (const auto& [name, value] : request.headers)
    if (_stricmp(name.c_str(), "Origin") == 0) origin = &value;
  auto message = nlohmann::json::parse(request.body, nullptr, false);
  if (!origin || request.method != "POST" || request.body.size() > kMaxHelloLength ||
      !message.is_object() || !message.contains("hello") || !message["hello"].is_string()) {
    r.status = 400;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = "the bridge's hello is malformed";
  } else {
    auto nonce = transport::base64_decode(message["hello"].get<std::string>());
    bool opaque = message.contains("opaque") && message["opaque"] == true;
    std::optional<std::string> key;
    if (nonce && !opaque && *origin != "null" && host_->is_local_origin(*origin))
      key = padded_key(invoke_key_, *nonce);
    // Nothing is ever delivered to such a document (there is no object to run a script in);
    // its token ties its channel data to it.
    nlohmann::json answer = {
        {"hello",
         {{"document", transport::mint_document().token},
          {"key", key ? nlohmann::json(*key) : nullptr}}}};
    r.status = 200;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = answer.dump();
  }
  if (origin) {
    r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    r.headers.emplace_back("Vary", "Origin");
  }
  return r;
}

HRESULT WebviewBridge::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
  auto channel = std::make_unique<Channel>();
  channel->id = ++next_frame_;
  channel->document = transport::mint_document();
  channel->frame = query<ICoreWebView2Frame2>(frame.get());
  if (!channel->frame) return S_OK;  // a runtime without frame messages: see attach()
  std::uint64_t id = channel->id;
  auto message = make_guarded_handler<FrameMessageReceived>(
      alive_, [this, id](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* a) {
        if (!a) return S_OK;
        for (auto& c : frames_)
          if (c->id == id) return on_web_message(*c, a, true);
        return S_OK;
      });
  auto destroyed =
      make_guarded_handler<FrameDestroyed>(alive_, [this, id](ICoreWebView2Frame*, IUnknown*) {
        forget_frame(id);
        return S_OK;
      });
  EventRegistrationToken token{};
  Channel& c = *channel;
  frames_.push_back(std::move(channel));
  HRESULT hr = c.frame->add_WebMessageReceived(message.get(), &token);
  if (SUCCEEDED(hr)) c.message = token;
  if (SUCCEEDED(hr)) hr = c.frame->add_Destroyed(destroyed.get(), &token);
  if (SUCCEEDED(hr)) c.destroyed = token;
  if (FAILED(hr) || !listen_to_navigations(c)) forget_frame(id);
  return S_OK;
}

void WebviewBridge::forget_frame(std::uint64_t id) {
  auto it = std::find_if(frames_.begin(), frames_.end(),
                         [id](const std::unique_ptr<Channel>& c) { return c->id == id; });
  if (it == frames_.end()) return;
  std::unique_ptr<Channel> channel = std::move(*it);
  frames_.erase(it);
  forget_channel(*channel);
  if (report_ends_ && host_) host_->on_document_ended(channel->document);
}

Result<transport::HttpRequest> WebviewBridge::read_request(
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
  out.webview_label = webview_label_;
  out.window_label = window_label_;
  // The document the carrier says it is, when a frame of this web view shows it now; its token
  // is given to that document only, so no other can name it.
  for (const auto& [name, value] : out.headers) {
    if (_stricmp(name.c_str(), std::string(transport::kDocumentHeader).c_str()) != 0) continue;
    if (Channel* channel = channel_showing(value)) {
      out.document = channel->document;
      out.top_document = channel == &top_;
    }
  }
  return out;
}

Result<ComPtr<ICoreWebView2WebResourceResponse>> WebviewBridge::make_response(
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

HRESULT WebviewBridge::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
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
    if (read->url == endpoint_.bridge_address + std::string(kHelloPath) && read->method == "POST")
      answer = hello_response(*read);
    else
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

}  // namespace casement::win32
