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

// What a call's message holds besides its body: id, command key, bridge key, flags.
constexpr std::size_t kMessageEnvelopeBytes = 64 * 1024;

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
  std::string fallback =
      transport::scheme_carrier("{bridgeAddress: config.ipcBase, invokeKey: config.invokeKey}");
  std::string carrier = transport::call_script(
      "config, fallback, base64", webview2_carrier_js,
      "{invokeKey: config.invokeKey, everyFrame: config.everyFrame}, " + fallback + ", " +
          transport::base64_helper());
  std::string config = nlohmann::json{{"invokeKey", desc.invoke_key},
                                      {"ipcBase", desc.bridge_address},
                                      {"everyFrame", filters_every_frame}}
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
      top_document_(transport::mint_document()) {}

void WebviewBridge::new_top_document() { top_document_ = transport::mint_document(); }

WebviewBridge::~WebviewBridge() {
  *alive_ = false;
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
      alive_, [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (!args || !sender) return S_OK;
        return on_web_message(args, false, top_document_, [sender](LPCWSTR json) {
          return sender->PostWebMessageAsJson(json);
        });
      });
  hr = webview_->add_WebMessageReceived(message.get(), &token);
  if (FAILED(hr)) return Error{"the bridge's message handler failed: " + hresult_text(hr)};
  message_ = token;

  // Frames are reported by later runtimes only. Without them a frame's messages reach no
  // handler: its calls go unanswered, and none is ever taken for the top document's.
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

void WebviewBridge::detach() {
  for (auto& link : std::exchange(frames_, {})) {
    link.frame->remove_WebMessageReceived(link.message);
    link.frame->remove_Destroyed(link.destroyed);
  }
  if (webview4_ && frame_created_) webview4_->remove_FrameCreated(*frame_created_);
  if (webview_) {
    if (message_) webview_->remove_WebMessageReceived(*message_);
    if (resource_) webview_->remove_WebResourceRequested(*resource_);
  }
  webview_.reset();
  webview4_.reset();
  resource_.reset();
  message_.reset();
  frame_created_.reset();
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

HRESULT WebviewBridge::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                      bool from_frame,
                                      const platform::DocumentId& document,
                                      const std::function<HRESULT(LPCWSTR)>& post) {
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
  transport::DecodedMessage decoded = transport::decode_call(text.utf8());
  if (!decoded.id) return S_OK;

  platform::BridgeAnswer answer{platform::BridgeAnswer::Kind::Rejected, {}};
  {
    // A call that cannot be read goes to the core too, which checks its key first.
    platform::BridgeCall call = std::move(decoded.call);
    CoString source;
    std::string address = SUCCEEDED(args->get_Source(source.put())) ? source.utf8() : "";
    // The engine names the sender by its document's address, which cannot tell a sandboxed
    // document from its address's origin: the bridge script's own view of its document may
    // make the call remote, never local. So does a message that arrived where its sender
    // would not have sent it.
    bool doubtful = decoded.opaque_origin || decoded.from_subframe != from_frame;
    call.caller = doubtful ? "null" : message_caller(address);
    call.webview_label = webview_label_;
    call.window_label = window_label_;
    call.document = document;
    call.top_document = !from_frame;
    answer = host_->on_bridge_call(std::move(call));
  }
  if (answer.kind == platform::BridgeAnswer::Kind::Dropped) return S_OK;
  HRESULT hr = post(widen(transport::encode_answer(*decoded.id, answer)).c_str());
  if (FAILED(hr))
    os::write_stderr(
        "casement: a bridge answer could not be posted to its page: " + hresult_text(hr) + "\n");
  return S_OK;
}

HRESULT WebviewBridge::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
  FrameLink link;
  link.id = ++next_frame_;
  link.document = transport::mint_document();
  link.frame = query<ICoreWebView2Frame2>(frame.get());
  if (!link.frame) return S_OK;  // a runtime without frame messages: see attach()
  std::uint64_t id = link.id;
  auto message = make_guarded_handler<FrameMessageReceived>(
      alive_, [this, document = link.document](ICoreWebView2Frame* sender,
                                               ICoreWebView2WebMessageReceivedEventArgs* a) {
        if (!a) return S_OK;
        auto answer_to = query<ICoreWebView2Frame2>(sender);
        if (!answer_to) return S_OK;
        return on_web_message(a, true, document, [&answer_to](LPCWSTR json) {
          return answer_to->PostWebMessageAsJson(json);
        });
      });
  auto destroyed =
      make_guarded_handler<FrameDestroyed>(alive_, [this, id](ICoreWebView2Frame*, IUnknown*) {
        forget_frame(id);
        return S_OK;
      });
  HRESULT hr = link.frame->add_WebMessageReceived(message.get(), &link.message);
  if (FAILED(hr)) return S_OK;
  hr = link.frame->add_Destroyed(destroyed.get(), &link.destroyed);
  if (FAILED(hr)) {
    link.frame->remove_WebMessageReceived(link.message);
    return S_OK;
  }
  frames_.push_back(std::move(link));
  return S_OK;
}

void WebviewBridge::forget_frame(std::uint64_t id) {
  auto it = std::find_if(frames_.begin(), frames_.end(),
                         [id](const FrameLink& link) { return link.id == id; });
  if (it == frames_.end()) return;
  FrameLink link = std::move(*it);
  frames_.erase(it);
  link.frame->remove_WebMessageReceived(link.message);
  link.frame->remove_Destroyed(link.destroyed);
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
