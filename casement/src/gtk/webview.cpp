// Web views: the profile (web context) they run in, the bridge's two transports (user
// messages from the bridge's web process extension, and the custom scheme), and script
// evaluation.
#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/os.hpp"
#include "gtk/backend.hpp"
#include "gtk/spelling.hpp"
#include "gtk/tls_page.hpp"
#include "gtk/permissions.hpp"
#include "gtk/site_choices.hpp"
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
// The script world of the shell's own in every frame: page scripts see none of it.
constexpr const char* kScriptWorld = "casement";
// The user message in which the bridge's web process extension sends a page's message
// calls (web_extension/bridge_extension.cpp says what it holds).
constexpr const char* kCallMessage = "casement-call";
// The user message in which the program hands the extension a delivery for one document:
// ("<document>", <callback>, "<payload JSON>").
constexpr const char* kDeliverMessage = "casement-deliver";
// The extension's word that a document of the view has ended: ("<document>").
constexpr const char* kEndedMessage = "casement-document-ended";
// The extension's question, as a page is made, for the labels its page side reports: the
// answer is ("<JSON>"), { windowLabel, webviewLabel } of the view's window, or {} for a view
// in no window of the shell's, as caller_of tells the core.
constexpr const char* kLabelsMessage = "casement-labels";

// The directory of the bridge's web process extension: lib/<program>/web-extensions beside
// the program's bin/, as the build tree and the package lay it out. Empty when it is not
// there, which is said once.
const std::string& web_extensions_directory() {
  static const std::string directory = [] {
    auto exe = os::executable_path();
    std::error_code error;
    std::filesystem::path found;
    if (exe) found = exe->parent_path().parent_path() / CASEMENT_WEB_EXTENSIONS_SUBDIR;
    if (found.empty() || !std::filesystem::is_directory(found, error)) {
      os::write_stderr("casement: the bridge's web process extension is not in " +
                       (found.empty() ? std::string("lib/") : found.string()) +
                       "; pages cannot call the shell on the message transport\n");
      return std::string();
    }
    return found.string();
  }();
  return directory;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkPlatform*>(self)->answer_ipc(request);
}

void reply_to_calls(WebKitUserMessage* message, bool ok, const char* text) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kCallMessage, g_variant_new("(bs)", ok, text)));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEndedMessage) == 0) {
    ViewFrame* frame = frame_of(view);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (frame && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
      const gchar* document = nullptr;
      g_variant_get(parameters, "(&s)", &document);
      frame->platform->document_ended(document);
    }
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kLabelsMessage) == 0) {
    ViewFrame* frame = frame_of(view);
    std::string labels = frame ? frame->platform->labels_of(view) : "{}";
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kLabelsMessage, g_variant_new("(s)", labels.c_str())));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
  ViewFrame* frame = frame_of(view);
  if (!frame) {
    reply_to_calls(message, false, "the web view is gone");
    return TRUE;
  }
  frame->platform->answer_calls(view, *frame, message);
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

// The page's world gets the bridge with the half of the carrier that hands message calls to
// the web process extension; the shell's world gets the custom-scheme half, which holds the
// key.
std::string page_script(const platform::WebviewSpec& desc) {
  // The labels are the ones the extension got for this document's page, not the config's:
  // a pop-up's pages run with its opener's user scripts (WebKitGTK 2.50), and must not
  // claim its opener's window. None yet (or none at all) reads as null.
  std::string config =
      "(function (config, native) {\n"
      "  const labels = native && native.labels;\n"
      "  config.windowLabel = labels ? labels.windowLabel : null;\n"
      "  config.webviewLabel = labels ? labels.webviewLabel : null;\n"
      "  return config;\n"
      "})(" + desc.bridge_config + ", self.__casement_bridge_native__)";
  std::string arguments =
      config + ", " + transport::call_script("base64", gtk_page_carrier_js, transport::base64_helper());
  return transport::call_script("config, carrier", desc.bridge_script, arguments) + ";";
}

std::string isolated_script(const platform::WebviewSpec& desc) {
  std::string arguments = transport::scheme_carrier(transport::scheme_carrier_config(desc)) + ", " +
                          transport::base64_helper();
  return transport::call_script("schemeCarrier, base64", gtk_isolated_js, arguments) + ";";
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The request's body, read as every backend reads one (transport::read_body); nothing when
// the engine's stream failed.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::string();
  auto body = transport::read_body(
      [&](char* buffer, std::size_t want) -> Result<std::size_t> {
        GError* raw_error = nullptr;
        gssize got = g_input_stream_read(stream.get(), buffer, want, nullptr, &raw_error);
        GErrorPtr error(raw_error);
        if (got < 0) return Error{error ? error->message : "the stream failed"};
        return static_cast<std::size_t>(got);
      },
      limit);
  if (!body) return std::nullopt;
  return std::move(body).value();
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
  // Before the context's first web process starts, which loads the extension.
  if (const std::string& extensions = web_extensions_directory(); !extensions.empty())
    webkit_web_context_set_web_extensions_directory(context.get(), extensions.c_str());
  downloads_.watch(context.get());
  enable_spell_checking(context.get());
  refuse_bad_certificates(context.get());
  // Permission answers and the schemes a site may open, kept in the profile's folder.
  keep_site_choices(context.get(), desc.incognito ? std::nullopt : desc.data_directory);
  watch_notification_permissions(context.get());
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
  return content;
}

void watch_bridge_messages(WebKitWebView* view) {
  // The engine hands each page's user messages to that page's own view, a pop-up's too.
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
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
  // Video calls and media, as a browser has them: WebRTC (where the engine was built with
  // it), capture from cameras and microphones (asked in a prompt first, see
  // permissions.hpp), media sources for streaming players.
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_mediasource(settings.get(), TRUE);
  webkit_settings_set_enable_media_capabilities(settings.get(), TRUE);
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

  auto answer = shielded(std::optional<transport::HttpResponse>(), [&] {
    transport::HttpRequest call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method ? method : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    call.url = uri ? uri : "";
    // Every header as the engine sent it; the Origin among them is the engine's own.
    call.headers = request_headers(request);
    // The engine has the headers before the body is read: a request without the run's key
    // is dropped by the core whatever its body holds, so none of it is read (the core still
    // hears of the call, to drop it and say so). A body that could not be read whole is no
    // call's arguments.
    ViewFrame* frame = frame_of(webkit_uri_scheme_request_get_web_view(request));
    if (frame && transport::carries_key(call, frame->desc->invoke_key)) {
      if (auto body = read_body(request, caller->endpoint.max_payload_bytes))
        call.body = std::move(*body);
      else
        call.body_missing = true;
      // The calling document, as the extension named it to the shell's world: only that
      // world holds the key, so a request with the key names a document the engine side
      // gave it (gtk_isolated.js never passes one a page wrote).
      if (const std::string* document = transport::find_header(call, transport::kDocumentHeader))
        call.document = {*document};
    }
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

void GtkPlatform::answer_calls(WebKitWebView* view, const ViewFrame& frame,
                               WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!host_) {
    reply_to_calls(message, false, "the shell is not running");
    return;
  }
  // A view without the bridge has no carrier to send calls; whatever sends one gets none.
  if (frame.desc->bridge_script.empty() || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssbs)"))) {
    reply_to_calls(message, false, "the web view has no bridge");
    return;
  }
  const gchar* origin = nullptr;
  const gchar* document = nullptr;
  gboolean top = FALSE;
  const gchar* calls = nullptr;
  g_variant_get(parameters, "(&s&sb&s)", &origin, &document, &top, &calls);
  bool failed = true;
  std::string failure = "the shell failed to answer the call";
  auto answer = shielded(std::optional<std::string>(), [&] {
    // The origin is the engine's, read by the extension where page scripts cannot reach;
    // the view is the one the engine delivered the message to. Only the shell's own
    // extension can send this message, so it speaks with the view's key. A view that is no
    // window of the shell's (a pop-up) calls without labels: the core refuses what the
    // grant does not give such a view.
    transport::MessageSender sender{
        origin, {}, {}, frame.desc->invoke_key, {document}, static_cast<bool>(top)};
    if (auto caller = caller_of(view)) {
      sender.webview_label = caller->webview;
      sender.window_label = caller->window;
    }
    auto text = transport::answer_message(*host_, calls, sender);
    if (!text) {
      // Unreadable as a whole: every call of it fails on the page.
      failure = text.error().message;
      return std::optional<std::string>();
    }
    failed = false;
    return std::move(text).value();
  });
  if (failed) {
    reply_to_calls(message, false, failure.c_str());
    return;
  }
  // An empty answer for calls that get none: the page's half leaves them unanswered.
  reply_to_calls(message, true, answer ? answer->c_str() : "");
}

void GtkPlatform::evaluate_script(WindowId window, const std::string& script) {
  NativeWindow* w = find(window);
  if (!w || !w->webview) return;
  webkit_web_view_evaluate_javascript(w->webview.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkPlatform::document_ended(const char* document) {
  if (host_ && document && *document) host_->on_document_ended({document});
}

void GtkPlatform::deliver(WindowId window, const platform::DocumentId& document,
                          std::uint32_t callback, const std::string& payload) {
  NativeWindow* w = find(window);
  if (!w || !w->webview || document.empty()) return;
  // The extension runs it in that document only while its frame shows it; never in whatever
  // document the view shows by the time the message arrives.
  webkit_web_view_send_message_to_page(
      w->webview.get(),
      webkit_user_message_new(kDeliverMessage, g_variant_new("(sus)", document.token.c_str(),
                                                             callback, payload.c_str())),
      nullptr, nullptr, nullptr);
}

}  // namespace casement::gtk

namespace casement::gtk {

std::string GtkPlatform::labels_of(WebKitWebView* view) {
  auto caller = caller_of(view);
  nlohmann::json labels = nlohmann::json::object();
  if (caller && !caller->window.empty()) {
    labels["windowLabel"] = caller->window;
    labels["webviewLabel"] = caller->webview;
  }
  return labels.dump();
}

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
