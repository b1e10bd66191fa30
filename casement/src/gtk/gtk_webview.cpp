// Web views: the profile (web context) they run in, the bridge's custom-scheme transport,
// and script evaluation.
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>

#include "gtk/gtk_platform.hpp"
#include "gtk/gtk_view.hpp"
#include "transport/custom_scheme.hpp"
#include "transport/page_script.hpp"

namespace casement::gtk {
namespace {

// The contexts_ key for the one shared ephemeral context, used in place of a directory path.
constexpr const char* kEphemeralProfile = "\x01private";

// Registered on every context that has an IPC scheme, with the platform as data. Every request on
// that scheme goes to answer_ipc.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkPlatform*>(self)->answer_ipc(request);
}

// Every refusal uses the same error code, whatever the message, so the page sees a failed load
// either way.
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
  // With limit 1000 the loop reads at most 1001 bytes, each read asking for min(64 KiB, what is
  // left). A read error or end of stream stops it, and the partial body is returned.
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
  // Without header data from the engine the list stays empty. Otherwise each name and value is
  // copied in the order libsoup reports them.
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

// The body is copied into GBytes and served from a memory stream of known length. Every header
// goes into the response headers, and a Content-Type header is also set as the response's content
// type.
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

// One context per key. Incognito views share the single ephemeral context, each data directory
// gets its own, and views with neither share WebKit's default. An empty cache directory passes
// null, leaving WebKit its own default. Scheme registration and download watching happen only when
// a context is created, so a later spec with the same key reuses them as first set up.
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
    // retain() adds a reference because the default context is not ours to release.
    context = GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
  }

  if (!desc.ipc_scheme.empty()) {
    webkit_web_context_register_uri_scheme(context.get(), desc.ipc_scheme.c_str(),
                                           on_scheme_request, this, nullptr);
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
  // Injected into every frame at document start, so the bridge exists before any page script runs.
  if (!desc.bridge_script.empty()) {
    std::string source = transport::page_world_script(
        desc, transport::scheme_carrier(transport::scheme_carrier_config(desc)));
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  return content;
}

// A size request of -1 leaves that axis without a minimum. A min_width of 319.6 becomes 320.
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
  // Before presentation the focus is left to present(), which grabs it when focus_webview is set.
  if (w->presented && desc.focus) gtk_widget_grab_focus(GTK_WIDGET(w->webview.get()));
  webkit_web_view_load_uri(w->webview.get(), desc.url.c_str());
  return {};
}

// An unknown view or a missing host is refused before the body is read. A body that throws answers
// nullopt, which becomes an error too, as does a dropped call.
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
    // Reading stops one byte past the caller's own limit, so the core can tell that the call is
    // too big.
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

// Runs without a callback: the result and any script error are not observed. A missing window or
// view is silently ignored.
void GtkPlatform::evaluate_script(WindowId window, const std::string& script) {
  NativeWindow* w = find(window);
  if (!w || !w->webview) return;
  webkit_web_view_evaluate_javascript(w->webview.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace casement::gtk

namespace casement::gtk {

// A window's own view gets the window label, its own view label and the endpoint stored by
// create_webview.
std::optional<GtkPlatform::Caller> GtkPlatform::caller_of(WebKitWebView* view) {
  for (auto& [_, w] : windows_)
    if (view && w->webview.get() == view)
      return Caller{w->config.label, w->webview_label, w->endpoint};
  // A pop-up's page belongs to no window of the shell's: its calls carry no labels, and
  // reach the bridge its opener's pages reach.
  if (ViewFrame* frame = frame_of(view); frame && frame->popup)
    return Caller{{}, {}, {frame->spec->bridge_address, frame->spec->max_payload_bytes}};
  return std::nullopt;
}

}  // namespace casement::gtk
