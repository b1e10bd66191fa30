// Web views: the profile (web context) they run in, the bridge's two transports (script
// messages from the shell's own script world, and the custom scheme), and script
// evaluation.
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/os.hpp"
#include "core/z85.hpp"
#include "gtk/backend.hpp"
#include "gtk/view.hpp"
#include "transport/custom_scheme.hpp"
#include "transport/message.hpp"
#include "transport/page_script.hpp"

namespace casement {
extern const char gtk_page_carrier_js[];
extern const char gtk_isolated_js[];
}  // namespace casement

namespace casement::gtk {
namespace {

constexpr const char* kEphemeralProfile = "\x01private";
// The script world of the shell's own in every frame, and its one message handler: page
// scripts see neither.
constexpr const char* kScriptWorld = "casement";
constexpr const char* kMessageHandler = "casement";
constexpr const char* kMessageSignal = "script-message-with-reply-received::casement";
// Set on a content manager that has the handler.
constexpr const char* kHandlerData = "casement-bridge-handler";

// A pop-up's pages run with its opener's user content in the web process they share, so
// their messages reach the opener's handler: a message does not say which view sent it.
// A request to the custom scheme does (the engine names its view), so the shell's world of
// each document asks, once, with such a request at the bridge's address plus kViewQuery,
// for a token of its view, and puts it on each message; the token names the view.
constexpr const char* kViewQuery = "?view";
constexpr const char* kTokenData = "casement-bridge-token";

std::unordered_map<std::string, WebKitWebView*>& views_by_token() {
  // Never destroyed: views may be finalised after static destruction has begun.
  static auto* views = new std::unordered_map<std::string, WebKitWebView*>();
  return *views;
}

const std::string* token_of(WebKitWebView* view) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kTokenData));
}

void forget_token(gpointer token) {
  auto* text = static_cast<std::string*>(token);
  views_by_token().erase(*text);
  delete text;
}

// 16 bytes from the OS random source, as Z85.
std::optional<std::string> new_token() {
  std::array<std::uint8_t, 16> bytes{};
  if (!os::random_bytes(bytes)) return std::nullopt;
  auto text = z85_encode(bytes);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkPlatform*>(self)->answer_ipc(request);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer view) {
  ViewFrame* frame = frame_of(WEBKIT_WEB_VIEW(view));
  if (!frame) {
    webkit_script_message_reply_return_error_message(reply, "the web view is gone");
    return TRUE;
  }
  frame->platform->answer_message(value, reply);
  return TRUE;
}

// Into every frame before its page's scripts, in the page's world or in `world`.
void add_script(WebKitUserContentManager* content, const std::string& source,
                const char* world = nullptr) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  constexpr auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(source.c_str(), frames, start, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, start, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The page's world gets the bridge with the half of the carrier that only relays calls;
// the shell's world gets the other half, which holds the key and reads the frame's origin.
std::string page_script(const platform::WebviewSpec& desc) {
  return transport::page_world_script(
      desc, transport::call_script("base64", gtk_page_carrier_js, transport::base64_helper()));
}

std::string isolated_script(const platform::WebviewSpec& desc) {
  nlohmann::json config{{"invokeKey", desc.invoke_key},
                        {"handler", kMessageHandler},
                        {"viewAddress", desc.bridge_address + kViewQuery}};
  std::string arguments = config.dump() + ", " +
                          transport::scheme_carrier(transport::scheme_carrier_config(desc)) + ", " +
                          transport::base64_helper();
  return transport::call_script("config, schemeCarrier, base64", gtk_isolated_js, arguments) + ";";
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// One byte over the core's limit is enough for it to refuse the call as too big; reading
// further would only hold more of the page's memory.
std::string read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  std::string body;
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  std::vector<char> buffer(64 * 1024);
  const std::size_t read_limit = limit + 1;
  while (body.size() < read_limit) {
    std::size_t want = std::min(buffer.size(), read_limit - body.size());
    GError* raw_error = nullptr;
    gssize got = g_input_stream_read(stream.get(), buffer.data(), want, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    // What could be read goes on; the core judges the call by it.
    if (got <= 0) break;
    body.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return body;
}

std::vector<std::pair<std::string, std::string>> request_headers(WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name,
                                                                                            value);
        },
        &headers);
  }
  return headers;
}

void respond(WebKitURISchemeRequest* request, const transport::HttpResponse& answer) {
  GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        transport::reason_phrase(answer.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

WebKitWebContext* GtkPlatform::context_for(const platform::WebviewSpec& desc) {
  std::string key = desc.incognito        ? kEphemeralProfile
                    : desc.data_directory ? desc.data_directory->string()
                                          : std::string();
  auto found = contexts_.find(key);
  if (found != contexts_.end()) return found->second.get();

  GObjectPtr<WebKitWebContext> context;
  if (desc.incognito) {
    auto manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  } else if (desc.data_directory) {
    std::string data = desc.data_directory->string();
    std::string cache = desc.cache_directory ? desc.cache_directory->string() : std::string();
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                        cache.empty() ? nullptr : cache.c_str(), nullptr));
    // Cookies are kept in memory unless they are given a file: the profile is persistent.
    std::string cookies = (*desc.data_directory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  } else {
    context = GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
  }

  // The shell's content scheme is answered by the same adapter as the bridge's, so that
  // nobody else can ever serve a document at the shell's own addresses.
  for (const std::string* scheme : {&desc.ipc_scheme, &desc.content_scheme}) {
    if (scheme->empty()) continue;
    webkit_web_context_register_uri_scheme(context.get(), scheme->c_str(), on_scheme_request, this,
                                           nullptr);
  }
  if (!desc.ipc_scheme.empty()) {
    // Pages on other origins (the content address) call it with fetch, and https
    // pages may call it without a mixed-content block.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, desc.ipc_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, desc.ipc_scheme.c_str());
  }
  downloads_.watch(context.get());
  WebKitWebContext* raw = context.get();
  contexts_.emplace(std::move(key), std::move(context));
  return raw;
}

GObjectPtr<WebKitUserContentManager> GtkPlatform::make_content_manager(
    const platform::WebviewSpec& desc) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (desc.bridge_script.empty()) return content;
  add_script(content.get(), page_script(desc));
  add_script(content.get(), isolated_script(desc), kScriptWorld);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content.get(), kMessageHandler, kScriptWorld)) {
    os::write_stderr("casement: the bridge's message handler could not be registered\n");
    return content;
  }
  g_object_set_data(G_OBJECT(content.get()), kHandlerData, GINT_TO_POINTER(1));
  return content;
}

void watch_bridge_messages(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!g_object_get_data(G_OBJECT(content), kHandlerData)) return;
  auto token = new_token();
  if (!token) {
    os::write_stderr("casement: no token for the bridge's messages of a web view\n");
    return;
  }
  views_by_token()[*token] = view;
  g_object_set_data_full(G_OBJECT(view), kTokenData, new std::string(std::move(*token)),
                         forget_token);
  // Disconnected when the view goes.
  g_signal_connect_object(content, kMessageSignal, G_CALLBACK(on_script_message), view,
                          GConnectFlags(0));
}

Result<void> GtkPlatform::create_webview(WindowId window, const platform::WebviewSpec& desc) {
  NativeWindow* w = find(window);
  if (!w) return Error{"the window is gone"};
  if (w->webview) return Error{"the window has a web view already"};
  WebKitWebContext* context = context_for(desc);
  auto content = make_content_manager(desc);
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), desc.devtools);
  webkit_settings_set_enable_javascript(settings.get(), desc.javascript);
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  // No handler for "notify::title" or drops: the engine's own behaviour stands for
  // each. New-window requests open the engine's kind of pop-up (frame_view).
  auto view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
      "settings", settings.get(), "website-policies", policies.get(), nullptr)));
  if (!view) return Error{"WebKit could not create a web view"};
  const WindowConfig& c = w->config;
  // The minimum content size is the web view's; the window's size hints follow from it.
  gtk_widget_set_size_request(GTK_WIDGET(view.get()),
                              c.min_width ? static_cast<int>(std::lround(*c.min_width)) : -1,
                              c.min_height ? static_cast<int>(std::lround(*c.min_height)) : -1);
  GtkWidget* frame =
      frame_view(*this, view.get(), std::make_shared<const platform::WebviewSpec>(desc), false);
  gtk_box_pack_start(w->layout.get(), frame, TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view.get()));

  w->webview = std::move(view);
  w->webview_label = desc.label;
  w->endpoint = {desc.bridge_address, desc.max_payload_bytes};
  w->devtools = desc.devtools;
  w->zoom_hotkeys = desc.zoom_hotkeys;
  w->focus_webview = desc.focus;
  if (w->presented && desc.focus) gtk_widget_grab_focus(GTK_WIDGET(w->webview.get()));
  webkit_web_view_load_uri(w->webview.get(), desc.url.c_str());
  return {};
}

void GtkPlatform::answer_ipc(WebKitURISchemeRequest* request) {
  auto caller = caller_of(webkit_uri_scheme_request_get_web_view(request));
  if (!caller || !host_) {
    finish_with_error(request, "the call comes from no web view of this shell");
    return;
  }

  const char* address = webkit_uri_scheme_request_get_uri(request);
  if (address && caller->endpoint.bridge_address + kViewQuery == address) {
    answer_view_question(request);
    return;
  }

  auto answer = shielded(std::optional<transport::HttpResponse>(), [&] {
    transport::HttpRequest call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    call.url = uri ? uri : "";
    // Every header as the engine sent it; the Origin among them is the engine's own.
    call.headers = request_headers(request);
    call.body = read_body(request, caller->endpoint.max_payload_bytes);
    call.webview_label = caller->webview;
    call.window_label = caller->window;
    return std::optional<transport::HttpResponse>(
        transport::answer_request(*host_, call, caller->endpoint));
  });
  if (!answer) {
    finish_with_error(request, "the shell failed to answer the call");
  } else if (answer->drop) {
    finish_with_error(request, "the call was dropped");
  } else {
    respond(request, *answer);
  }
}

void GtkPlatform::answer_view_question(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ViewFrame* frame = frame_of(view);
  const std::string* token = view ? token_of(view) : nullptr;
  transport::HttpRequest asked;
  asked.headers = request_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string* key = transport::find_header(asked, transport::kInvokeKeyHeader);
  // Only the shell's own world holds the key; anyone else's question goes unanswered, as a
  // call with a wrong key does.
  if (!frame || !token || !method || std::string_view(method) != "POST" || !key ||
      *key != frame->desc->invoke_key) {
    finish_with_error(request, "the call was dropped");
    return;
  }
  transport::HttpResponse answer;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  if (const std::string* origin = transport::find_header(asked, "Origin")) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    answer.headers.emplace_back("Vary", "Origin");
  }
  answer.body = *token;
  respond(request, answer);
}

void GtkPlatform::answer_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!host_) {
    webkit_script_message_reply_return_error_message(reply, "the shell is not running");
    return;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge message is not text");
    return;
  }
  bool failed = true;
  auto answer = shielded(std::optional<std::string>(), [&] {
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::optional<std::string> text;
    // The shell's own world puts its frame's origin and the bridge key in front of the
    // calls; page scripts cannot reach this handler at all.
    if (auto framed = transport::split_world_message(std::string_view(data ? data : "", size))) {
      transport::MessageSender sender{std::string(framed->origin), {}, {}, framed->key};
      // The view is the one the token names. One that is no window of the shell's (a
      // pop-up), or no view at all, calls without labels: the core refuses what the grant
      // does not give such a view.
      auto found = views_by_token().find(std::string(framed->view));
      auto caller = found == views_by_token().end() ? std::nullopt : caller_of(found->second);
      if (caller) {
        sender.webview_label = caller->webview;
        sender.window_label = caller->window;
      }
      text = transport::answer_message(*host_, framed->call, sender);
    }
    failed = false;
    return text;
  });
  if (failed) {
    webkit_script_message_reply_return_error_message(reply, "the shell failed to answer the call");
    return;
  }
  // No answer at all for a dropped call: the engine replies undefined, which the shell's
  // world passes on as nothing.
  if (!answer) return;
  // An answer message is JSON text, whose strings escape every control character: it holds
  // no NUL, so it goes as a C string, without a copy into bytes first.
  auto text =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), answer->c_str()));
  webkit_script_message_reply_return_value(reply, text.get());
}

void GtkPlatform::evaluate_script(WindowId window, const std::string& script) {
  NativeWindow* w = find(window);
  if (!w || !w->webview) return;
  webkit_web_view_evaluate_javascript(w->webview.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace casement::gtk

namespace casement::gtk {

std::optional<GtkPlatform::Caller> GtkPlatform::caller_of(WebKitWebView* view) {
  for (auto& [_, w] : windows_)
    if (view && w->webview.get() == view)
      return Caller{w->config.label, w->webview_label, w->endpoint};
  // A pop-up's page belongs to no window of the shell's: its calls carry no labels, and
  // reach the bridge its opener's pages reach.
  if (ViewFrame* frame = frame_of(view); frame && frame->popup)
    return Caller{{}, {}, {frame->desc->bridge_address, frame->desc->max_payload_bytes}};
  return std::nullopt;
}

}  // namespace casement::gtk
