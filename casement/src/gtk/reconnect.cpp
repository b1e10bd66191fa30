// The main page that could not be reached, and the tries that bring it back.
#include "gtk/reconnect.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/retry.hpp"
#include "gtk/error_page.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace {

struct Reconnect {
  WebKitWebView* view = nullptr;
  std::string origin;  // of the address the view was opened with
  std::string failed;  // the address being tried again; empty while nothing failed
  std::size_t attempt = 0;
  guint timer = 0;
  bool own_reload = false;  // the next navigation is our try, not the user's
  // The network came back while a try was on its way, which may fail for the network that
  // was not there when it started.
  bool network_back = false;
  gulong monitor_handler = 0;
  // The host of the proxy server that the view's loads go through (empty: none), as the
  // system's proxy settings said when last asked (the engine follows them: this backend
  // sets no proxy of its own); unknown until then.
  std::optional<std::string> proxy;
  bool proxy_asked = false;
  GCancellable* cancellable = g_cancellable_new();
  // A failure whose page waits for the proxy settings' first answer.
  struct Failure {
    std::string address;
    GError* error = nullptr;
  };
  std::optional<Failure> pending;
  guint pending_timer = 0;  // settings that do not answer soon are not waited for

  void drop_pending() {
    if (pending_timer) g_source_remove(pending_timer);
    pending_timer = 0;
    if (pending && pending->error) g_error_free(pending->error);
    pending.reset();
  }

  ~Reconnect() {
    if (timer) g_source_remove(timer);
    if (monitor_handler) g_signal_handler_disconnect(g_network_monitor_get_default(), monitor_handler);
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    drop_pending();
  }
};

GQuark reconnect_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-reconnect");
  return quark;
}

// scheme://host:port of an http(s) address; empty for any other.
std::string origin_of(const char* address) {
  if (!address) return {};
  CPtr<GUri, g_uri_unref> uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
  if (!uri) return {};
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!host || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0))
    return {};
  int port = g_uri_get_port(uri.get());
  if (port < 0) port = g_ascii_strcasecmp(scheme, "https") == 0 ? 443 : 80;
  GCharPtr lower_scheme(g_ascii_strdown(scheme, -1));
  GCharPtr lower_host(g_ascii_strdown(host, -1));
  return std::string(lower_scheme.get()) + "://" + lower_host.get() + ":" + std::to_string(port);
}

std::string host_of(const std::string& address) {
  CPtr<GUri, g_uri_unref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  return host ? host : address;
}

void try_again(Reconnect& r) {
  if (r.failed.empty()) return;
  r.own_reload = true;
  // The shell's page stands at the failed address: reloading it asks for that address.
  webkit_web_view_reload(r.view);
}

gboolean on_timer(gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  r.timer = 0;
  shielded([&] { try_again(r); });
  return G_SOURCE_REMOVE;
}

void schedule(Reconnect& r) {
  if (r.timer) g_source_remove(r.timer);
  std::chrono::milliseconds delay{0};
  if (r.network_back) {
    // At once, and the schedule from its start.
    r.network_back = false;
    r.attempt = 0;
  } else {
    delay = detail::retry_delay(r.attempt++);
  }
  r.timer = g_timeout_add(static_cast<guint>(delay.count()), on_timer, &r);
}

void stop(Reconnect& r) {
  if (r.timer) g_source_remove(r.timer);
  r.timer = 0;
  r.attempt = 0;
  r.network_back = false;
  r.failed.clear();
}

void show_unreachable(Reconnect& r, const std::string& address, const GError* error) {
  const std::string host = host_of(address);
  const std::optional<std::string> why = unreachable_reason(
      error, host, g_network_monitor_get_network_available(g_network_monitor_get_default()),
      r.proxy.value_or(std::string()));
  if (!why) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(r.view));
  const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
  const std::string name = title && *title ? title : host;
  ErrorPageText page;
  page.title = name + " cannot be reached";
  page.paragraphs.push_back(*why);
  page.paragraphs.push_back(name + " keeps trying, and opens here by itself as soon as it "
                            "can be reached. You can also try again now.");
  page.details.push_back("Address: " + address);
  if (r.proxy && !r.proxy->empty()) page.details.push_back("Proxy server: " + *r.proxy);
  page.details.push_back("The web engine's words: " + std::string(error->message));
  page.action = ErrorPageAction{"Try again", address};
  r.failed = address;
  show_error_page(r.view, page, address);
  schedule(r);
}

void show_pending(Reconnect& r) {
  if (!r.pending) return;
  const std::string address = std::move(r.pending->address);
  CPtr<GError, g_error_free> failed(std::exchange(r.pending->error, nullptr));
  r.drop_pending();
  show_unreachable(r, address, failed.get());
}

gboolean on_pending_timer(gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  r.pending_timer = 0;
  // Without the settings' answer the words are those of a direct connection; the engine's
  // own words in the small print still name a proxy it went through. Later failures do
  // not wait: an answer that comes after all is used from then on.
  shielded([&] {
    if (!r.proxy) r.proxy = std::string();
    show_pending(r);
  });
  return G_SOURCE_REMOVE;
}

void on_proxy_answer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the view is gone
    g_error_free(error);
    g_strfreev(proxies);
    return;
  }
  auto& r = *static_cast<Reconnect*>(data);
  shielded([&] {
    r.proxy_asked = false;
    // The first entry is the one tried first; settings that cannot be read count as none.
    const char* first = proxies ? proxies[0] : nullptr;
    r.proxy = first && g_ascii_strncasecmp(first, "direct://", 9) != 0 ? host_of(first) : std::string();
    show_pending(r);
  });
  g_clear_error(&error);
  g_strfreev(proxies);
}

void ask_proxy(Reconnect& r, const std::string& address) {
  if (r.proxy_asked) return;
  r.proxy_asked = true;
  g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), address.c_str(), r.cancellable,
                                on_proxy_answer, &r);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, const char* address,
                        GError* error, gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  return shielded(FALSE, [&]() -> gboolean {
    // A failure after the page began to arrive leaves what came of it on screen.
    if (event != WEBKIT_LOAD_STARTED || !error || !address) return FALSE;
    if (r.origin.empty() || origin_of(address) != r.origin) return FALSE;
    if (!unreachable_reason(error, host_of(address), true)) return FALSE;
    // The words name the proxy server where the load went through one: the settings may
    // have changed since they were last asked, which the next failure's words show.
    if (r.proxy) {
      show_unreachable(r, address, error);
    } else {
      r.drop_pending();
      r.pending = Reconnect::Failure{address, g_error_copy(error)};
      r.pending_timer = g_timeout_add(2000, on_pending_timer, &r);
    }
    ask_proxy(r, address);
    return TRUE;
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  shielded([&] {
    if (event != WEBKIT_LOAD_COMMITTED || r.failed.empty()) return;
    // The shell's own page commits too, with no answer of a server behind it.
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    const char* uri = webkit_web_view_get_uri(view);
    if (status >= 100 || origin_of(uri).empty()) stop(r);
  });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  shielded([&] {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    r.drop_pending();  // its page would take the place of this navigation's
    if (r.own_reload) {
      r.own_reload = false;
      return;
    }
    // The user's own navigation (a link, Try again, F5, the history) starts the schedule
    // afresh; one the page's scripts made goes on with it.
    const bool users = webkit_navigation_action_is_user_gesture(action) ||
                       webkit_navigation_action_get_navigation_type(action) !=
                           WEBKIT_NAVIGATION_TYPE_OTHER;
    if (users && r.timer) {
      g_source_remove(r.timer);
      r.timer = 0;
      r.attempt = 0;
    }
  });
  return FALSE;  // the decision stays the engine's, and the other handlers'
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  shielded([&] {
    if (!available || r.failed.empty()) return;
    if (!r.timer) {
      r.network_back = true;  // a try is on its way: the next one follows it at once
      return;
    }
    // The network is back: at once, and from the start of the schedule.
    g_source_remove(r.timer);
    r.timer = 0;
    r.attempt = 0;
    try_again(r);
  });
}

}  // namespace

std::optional<std::string> unreachable_reason(const GError* error, const std::string& host,
                                              bool network_available, const std::string& proxy) {
  if (!error) return std::nullopt;
  // Through a proxy, a name not looked up, a refusal, a timeout or no route are the proxy's:
  // the proxy itself reports what became of the server behind it.
  const bool proxied = !proxy.empty();
  const std::string server = proxied ? "The proxy server " + proxy +
                                           ", through which this computer reaches " + host + ","
                                     : "The server at " + host;
  const std::string name_of = proxied ? "the name of the proxy server " + proxy : "the name " + host;
  const std::string way_to =
      proxied ? "the proxy server " + proxy + " (this computer's way to " + host + ")" : host;
  auto sentence = [](std::string text) {
    text[0] = g_ascii_toupper(text[0]);
    return text;
  };
  // Without a network no name can be looked up and no address has a route; only those
  // failures are put down to it. A refusal, a timeout or a dropped connection came from a
  // server (or a proxy) that a route led to, network or not.
  const bool name = error->domain == G_RESOLVER_ERROR ||
                    (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_HOST_NOT_FOUND);
  const bool route = error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_NETWORK_UNREACHABLE ||
                                                     error->code == G_IO_ERROR_HOST_UNREACHABLE ||
                                                     error->code == G_IO_ERROR_NOT_CONNECTED);
  if (!network_available && name)
    return "This computer is not connected to a network, so " + name_of + " could not be looked up.";
  if (!network_available && route)
    return "This computer is not connected to a network, so there is no way to " + way_to + ".";
  if (name) {
    if (error->domain == G_RESOLVER_ERROR && error->code != G_RESOLVER_ERROR_NOT_FOUND)
      return sentence(name_of) +
             " could not be looked up: the network's name server did not answer. The network "
             "may still be connecting.";
    return sentence(name_of) +
           " could not be found: the name servers of this network do not know it. It may be "
           "known only inside a company network (VPN) that this computer is not connected to.";
  }
  if (error->domain != G_IO_ERROR) return std::nullopt;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return server + " refused the connection. It may be down or restarting, or a firewall may be "
                      "blocking it.";
    case G_IO_ERROR_TIMED_OUT:
      return server + " did not answer in time. The network may be slow, or something on the way "
                      "(a firewall) may be holding the connection up.";
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
      return "The network this computer is on has no way to " + way_to +
             ". It may be reachable only through a company network (VPN) that is not "
             "connected.";
    case G_IO_ERROR_HOST_UNREACHABLE:
      return server + " does not respond on the network. It may be switched off, or reachable "
                      "only through a company network (VPN) that is not connected.";
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT:
      return "The connection to " + host + (proxied ? " through the proxy server " + proxy : "") +
             " was closed before the page arrived.";
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
      return "The proxy server" + (proxied ? " " + proxy : std::string()) +
             " did not let the connection to " + host + " through.";
    default:
      return std::nullopt;
  }
}

void watch_unreachable(WebKitWebView* view) {
  ViewFrame* frame = frame_of(view);
  auto* r = new Reconnect;
  r->view = view;
  r->origin = frame && frame->desc ? origin_of(frame->desc->url.c_str()) : std::string();
  // Known before the first load can fail, in the usual case.
  if (!r->origin.empty()) ask_proxy(*r, frame->desc->url);
  g_object_set_qdata_full(G_OBJECT(view), reconnect_quark(), r,
                          [](gpointer p) { delete static_cast<Reconnect*>(p); });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
  r->monitor_handler = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                        G_CALLBACK(on_network_changed), r);
}

}  // namespace casement::gtk

