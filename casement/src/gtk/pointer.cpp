// The mouse's back and forward buttons, and the address of the link under the pointer.
#include "gtk/pointer.hpp"

#include <cstring>
#include <string>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

constexpr guint kBackButton = 8;
constexpr std::size_t kLongestShown = 2000;  // characters of an address shown
constexpr guint kForwardButton = 9;

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  return shielded(FALSE, [&]() -> gboolean {
    if (event->button != kBackButton && event->button != kForwardButton) return FALSE;
    // On the press, as the keyboard's Back key acts; the release is kept from the page too.
    if (event->type == GDK_BUTTON_PRESS) {
      auto* view = WEBKIT_WEB_VIEW(widget);
      if (event->button == kBackButton)
        webkit_web_view_go_back(view);
      else
        webkit_web_view_go_forward(view);
    }
    return TRUE;
  });
}

constexpr const char* kStyle = R"CSS(
.casement-link-address {
  background-color: @theme_bg_color;
  color: @theme_fg_color;
  border: 1px solid @borders;
  border-left-width: 0;
  border-bottom-width: 0;
  border-radius: 0 4px 0 0;
  padding: 2px 8px;
  font-size: smaller;
}
)CSS";

GtkCssProvider* style_provider() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kStyle, -1, nullptr);
    return p;
  }();
  return provider;
}

GQuark label_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-link-address");
  return quark;
}

// The label, held by the view: one the overlay has destroyed only shows nowhere.
GtkLabel* label_of(WebKitWebView* view) {
  return static_cast<GtkLabel*>(g_object_get_qdata(G_OBJECT(view), label_quark()));
}

void hide_address(WebKitWebView* view) {
  if (GtkLabel* label = label_of(view)) gtk_widget_hide(GTK_WIDGET(label));
}

void on_target(WebKitWebView* view, WebKitHitTestResult* hit, guint, gpointer) {
  shielded([&] {
    GtkLabel* label = label_of(view);
    if (!label) return;
    const char* uri =
        webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit)
                                                    : nullptr;
    if (!uri || !*uri) {
      gtk_widget_hide(GTK_WIDGET(label));
      return;
    }
    // Plain text: an address is never markup. A page's address can be megabytes long (a
    // data: link); what fits on the label is far less.
    if (std::strlen(uri) > kLongestShown) {
      GCharPtr start(g_utf8_substring(uri, 0, static_cast<glong>(kLongestShown)));
      gtk_label_set_text(label, (std::string(start.get()) + "\u2026").c_str());
    } else {
      gtk_label_set_text(label, uri);
    }
    gtk_widget_show(GTK_WIDGET(label));
  });
}

// The pointer left the page: no link is under it any more. (The engine reports a new
// target only while the pointer moves over the page.)
gboolean on_leave(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
  shielded([&] {
    // A crossing into a child window of the view's own is no leaving.
    if (event->detail != GDK_NOTIFY_INFERIOR) hide_address(WEBKIT_WEB_VIEW(widget));
  });
  return FALSE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The link belonged to the document that is going.
  if (event == WEBKIT_LOAD_STARTED) shielded([&] { hide_address(view); });
}

}  // namespace

void watch_history_buttons(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
}

void show_link_addresses(WebKitWebView* view, GtkOverlay* overlay) {
  GtkWidget* label = gtk_label_new(nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(label);
  gtk_style_context_add_class(style, "casement-link-address");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(style_provider()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_widget_set_valign(label, GTK_ALIGN_END);
  // A long address is cut in its middle, where it says least.
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  atk_object_set_name(gtk_widget_get_accessible(label), "Link address");
  gtk_widget_set_no_show_all(label, TRUE);
  gtk_overlay_add_overlay(overlay, label);
  // The pointer goes through it to the page beneath.
  gtk_overlay_set_overlay_pass_through(overlay, label, TRUE);
  g_object_set_qdata_full(G_OBJECT(view), label_quark(), g_object_ref(label), g_object_unref);
  g_signal_connect(view, "mouse-target-changed", G_CALLBACK(on_target), nullptr);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
}

}  // namespace casement::gtk
