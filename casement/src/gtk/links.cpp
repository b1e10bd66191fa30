// Links to other programs: the decision, the dialog that asks, and the hand-over.
#include "gtk/links.hpp"

#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <optional>

#include "gtk/gobject_ptr.hpp"
#include "gtk/site_choices.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace {

// What the engine shows or runs itself, and what could run code or reach files if another
// program were handed it. None of these is ever given to a program of the desktop.
constexpr std::array<std::string_view, 12> kEngineSchemes{
    "http", "https", "about", "data", "blob", "javascript",
    "file", "resource", "view-source", "ws", "wss", "filesystem"};

// How much of an address the dialog shows; a long one is cut in the middle.
constexpr glong kShownAddress = 240;

GQuark dialog_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-link-dialog");
  return quark;
}

struct LinkRequest {
  GObjectPtr<WebKitWebView> view;
  std::string uri;
  std::string scheme;
  std::optional<std::string> origin;  // the page's, as the engine committed it
  GObjectPtr<GAppInfo> app;           // the desktop's program for the scheme; none: none
  GtkToggleButton* always = nullptr;
};

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::string shown_address(const std::string& uri) {
  if (!g_utf8_validate(uri.c_str(), -1, nullptr)) return uri.substr(0, kShownAddress);
  const glong length = g_utf8_strlen(uri.c_str(), -1);
  if (length <= kShownAddress) return uri;
  GCharPtr head(g_utf8_substring(uri.c_str(), 0, kShownAddress / 2));
  GCharPtr tail(g_utf8_substring(uri.c_str(), length - kShownAddress / 2, length));
  return std::string(head.get()) + "…" + tail.get();
}

std::string program_name(GAppInfo* app) {
  const char* name = g_app_info_get_display_name(app);
  if (!name || !*name) name = g_app_info_get_name(app);
  return name && *name ? name : "the program for these links";
}

void show_failure(GtkWindow* parent, const std::string& program, const std::string& problem) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s could not be opened", program.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", problem.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void launch(const LinkRequest& r) {
  GtkWindow* parent = window_of(r.view.get());
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent))
                               : gdk_display_get_default();
  auto context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  GList uris{const_cast<char*>(r.uri.c_str()), nullptr, nullptr};
  GError* raw = nullptr;
  if (g_app_info_launch_uris(r.app.get(), &uris, G_APP_LAUNCH_CONTEXT(context.get()), &raw)) return;
  GErrorPtr error(raw);
  show_failure(parent, program_name(r.app.get()),
               error && error->message ? error->message : "the desktop gave no reason");
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& r = *static_cast<LinkRequest*>(data);
  shielded([&] {
    if (response == GTK_RESPONSE_ACCEPT && r.app) {
      if (r.origin && r.always && gtk_toggle_button_get_active(r.always))
        site_choices(webkit_web_view_get_context(r.view.get())).allow_scheme(*r.origin, r.scheme);
      launch(r);
    }
  });
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog is modal to its window, but runs no loop of its own: the engine's signal
// returns at once, and the answer comes with "response".
void ask(std::unique_ptr<LinkRequest> r) {
  WebKitWebView* view = r->view.get();
  const std::string who = r->origin ? *r->origin : std::string("This page");
  const std::string address = shown_address(r->uri);
  GtkWindow* parent = window_of(view);
  GtkWidget* dialog;
  if (r->app) {
    const std::string program = program_name(r->app.get());
    dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                    GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Open %s?",
                                    program.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "%s wants to open this link with %s:\n%s", who.c_str(),
                                             program.c_str(), address.c_str());
    if (r->origin) {
      const std::string text =
          "Always allow " + *r->origin + " to open " + r->scheme + " links";
      GtkWidget* always = gtk_check_button_new_with_label(text.c_str());
      gtk_widget_show(always);
      gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                         always, FALSE, FALSE, 0);
      r->always = GTK_TOGGLE_BUTTON(always);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* open = gtk_dialog_add_button(GTK_DIALOG(dialog), "Open", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Enter opens, as the default button says; the check box takes a click or Space.
    gtk_widget_grab_focus(open);
  } else {
    dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                    GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                    "No program can open %s links", r->scheme.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "%s wants to open this link, but no program on this computer is set up to open %s "
        "links:\n%s",
        who.c_str(), r->scheme.c_str(), address.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
  }
  // The address is the page's text: shown as it is, never as markup.
  g_object_set(dialog, "use-markup", FALSE, "secondary-use-markup", FALSE, nullptr);
  // One dialog per view at a time: a page that keeps trying while it shows is not heard.
  LinkRequest* raw = r.release();
  g_object_set_qdata(G_OBJECT(view), dialog_quark(), dialog);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), raw);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* request = static_cast<LinkRequest*>(data);
                     g_object_set_qdata(G_OBJECT(request->view.get()), dialog_quark(), nullptr);
                     delete request;
                   }),
                   raw);
  gtk_window_present(GTK_WINDOW(dialog));
}

// The navigation's address goes to another program: asked about (or, for an origin the user
// let open the scheme and a navigation the user started, handed on at once).
void handle(WebKitWebView* view, WebKitWebView* origin_view, std::string uri, std::string scheme,
            bool user_gesture) {
  if (g_object_get_qdata(G_OBJECT(view), dialog_quark())) return;
  auto r = std::make_unique<LinkRequest>();
  r->view = GObjectPtr<WebKitWebView>::retain(view);
  r->uri = std::move(uri);
  r->scheme = std::move(scheme);
  r->origin = page_origin(origin_view);
  r->app = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(r->scheme.c_str()));
  // Kept permission counts for what the user does in the page: a page (or one of its
  // frames) cannot use it to start a program on its own, without a click or a key.
  if (r->app && r->origin && user_gesture &&
      site_choices(webkit_web_view_get_context(view)).scheme_allowed(*r->origin, r->scheme)) {
    launch(*r);
    return;
  }
  ask(std::move(r));
}

// A web page's way to the user's files, which the engine refuses anyway: refused before a
// window opens for it, so that it leaves no empty window either.
bool file_from_the_web(WebKitWebView* view, const char* uri) {
  return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0 && page_origin(view).has_value();
}

std::string scheme_of(WebKitWebView* view, const char* uri) {
  ViewFrame* frame = frame_of(view);
  if (!frame || !uri) return {};
  return scheme_for_another_program(uri, frame->desc->ipc_scheme, frame->desc->content_scheme);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  return shielded(FALSE, [&]() -> gboolean {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (file_from_the_web(view, uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    std::string scheme = scheme_of(view, uri);
    if (scheme.empty()) return FALSE;
    // The page stays as it is, and no window opens for it.
    webkit_policy_decision_ignore(decision);
    handle(view, view, uri, std::move(scheme), webkit_navigation_action_is_user_gesture(action));
    return TRUE;
  });
}

}  // namespace

std::string scheme_for_another_program(std::string_view uri, std::string_view ipc_scheme,
                                       std::string_view content_scheme) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  std::size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    bool letter = g_ascii_isalpha(c);
    if (!letter && (i == 0 || !(g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'))) return {};
    scheme += g_ascii_tolower(c);
  }
  for (std::string_view own : kEngineSchemes)
    if (scheme == own) return {};
  auto same = [&](std::string_view other) {
    return !other.empty() && g_ascii_strncasecmp(scheme.c_str(), std::string(other).c_str(),
                                                 scheme.size() + 1) == 0;
  };
  if (same(ipc_scheme) || same(content_scheme)) return {};
  // The engine's own internal pages.
  if (scheme.rfind("webkit", 0) == 0) return {};
  return scheme;
}

void watch_links(WebKitWebView* view) {
  track_page_origin(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

bool open_elsewhere(WebKitWebView* opener, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (file_from_the_web(opener, uri)) return true;
  std::string scheme = scheme_of(opener, uri);
  if (scheme.empty()) return false;
  handle(opener, opener, uri, std::move(scheme), webkit_navigation_action_is_user_gesture(action));
  return true;
}

}  // namespace casement::gtk
