// The main page that could not be reached, and the tries that bring it back.
#include "gtk/reconnect.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>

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
  gulong monitor_handler = 0;

  ~Reconnect() {
    if (timer) g_source_remove(timer);
    if (monitor_handler) g_signal_handler_disconnect(g_network_monitor_get_default(), monitor_handler);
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

// Whether an error says the server could not be reached; what it is in plain words.
bool unreachable(const GError* error, const std::string& host, std::string& why) {
  if (error->domain == G_RESOLVER_ERROR) {
    why = "The name " + host +
          " could not be looked up. The computer may not be connected to the internet yet, "
          "or the network (or VPN) it is on cannot reach it.";
    return true;
  }
  if (error->domain != G_IO_ERROR) return false;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      why = "The server at " + host +
            " refused the connection. It may be down or restarting, or a firewall may be "
            "blocking it.";
      return true;
    case G_IO_ERROR_TIMED_OUT:
      why = "The server at " + host +
            " did not answer in time. The network may be slow, or something on the way may "
            "be holding the connection up.";
      return true;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
      why = "The network this computer is on has no way to " + host + ".";
      return true;
    case G_IO_ERROR_HOST_NOT_FOUND:
      why = "The name " + host + " could not be found.";
      return true;
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT:
      why = "The connection to " + host + " was closed before the page arrived.";
      return true;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
      why = "The proxy server did not let the connection to " + host + " through.";
      return true;
    default:
      return false;
  }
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
  const auto delay = detail::retry_delay(r.attempt++);
  r.timer = g_timeout_add(static_cast<guint>(delay.count()), on_timer, &r);
}

void stop(Reconnect& r) {
  if (r.timer) g_source_remove(r.timer);
  r.timer = 0;
  r.attempt = 0;
  r.failed.clear();
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* address,
                        GError* error, gpointer data) {
  auto& r = *static_cast<Reconnect*>(data);
  return shielded(FALSE, [&]() -> gboolean {
    // A failure after the page began to arrive leaves what came of it on screen.
    if (event != WEBKIT_LOAD_STARTED || !error || !address) return FALSE;
    if (r.origin.empty() || origin_of(address) != r.origin) return FALSE;
    const std::string host = host_of(address);
    std::string why;
    if (!unreachable(error, host, why)) return FALSE;
    // A server that refused or dropped the connection was reached: only a name not looked
    // up or a server not reached may be for want of a network.
    const bool answered = error->domain == G_IO_ERROR &&
                          (error->code == G_IO_ERROR_CONNECTION_REFUSED ||
                           error->code == G_IO_ERROR_CONNECTION_CLOSED ||
                           error->code == G_IO_ERROR_PARTIAL_INPUT);
    if (!answered && !g_network_monitor_get_network_available(g_network_monitor_get_default()))
      why = "This computer is not connected to a network.";

    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const char* title = GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : nullptr;
    const std::string name = title && *title ? title : host;
    ErrorPageText page;
    page.title = name + " cannot be reached";
    page.paragraphs.push_back(why);
    page.paragraphs.push_back(name + " keeps trying, and opens here by itself as soon as it "
                              "can be reached. You can also try again now.");
    page.details.push_back("Address: " + std::string(address));
    page.details.push_back("The web engine's words: " + std::string(error->message));
    page.action = ErrorPageAction{"Try again", address};
    r.failed = address;
    show_error_page(view, page, address);
    schedule(r);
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
    if (!available || r.failed.empty() || !r.timer) return;
    // The network is back: at once, and from the start of the schedule.
    g_source_remove(r.timer);
    r.timer = 0;
    r.attempt = 0;
    try_again(r);
  });
}

}  // namespace

void watch_unreachable(WebKitWebView* view) {
  ViewFrame* frame = frame_of(view);
  auto* r = new Reconnect;
  r->view = view;
  r->origin = frame && frame->desc ? origin_of(frame->desc->url.c_str()) : std::string();
  g_object_set_qdata_full(G_OBJECT(view), reconnect_quark(), r,
                          [](gpointer p) { delete static_cast<Reconnect*>(p); });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), r);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
  r->monitor_handler = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                        G_CALLBACK(on_network_changed), r);
}

}  // namespace casement::gtk

