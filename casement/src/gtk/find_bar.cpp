// Find in page with the engine's find controller, from a bar of the shell's over the page.
#include "gtk/find_bar.hpp"

#include <string>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

constexpr auto kOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
// Counting stops here; the engine reports G_MAXUINT for "more".
constexpr guint kMostCounted = 1000;

constexpr const char* kStyle = R"CSS(
.casement-find-bar {
  background-color: @theme_bg_color;
  border: 1px solid @borders;
  border-top-width: 0;
  border-radius: 0 0 6px 6px;
  padding: 4px 6px;
  box-shadow: 0 2px 6px alpha(black, 0.25);
}
)CSS";

// Kept on the bar widget, which the view holds (and so outlives): the view and every widget
// here are there for as long as this is.
struct FindBar {
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;  // null once destroyed with the overlay
  GtkEntry* entry = nullptr;
  GtkLabel* count = nullptr;
};

GQuark bar_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-find-bar");
  return quark;
}

FindBar* bar_of(WebKitWebView* view) {
  auto* bar = static_cast<GObject*>(g_object_get_qdata(G_OBJECT(view), bar_quark()));
  auto* b = bar ? static_cast<FindBar*>(g_object_get_qdata(bar, bar_quark())) : nullptr;
  return b && b->bar ? b : nullptr;
}

WebKitFindController* controller(FindBar& b) {
  return webkit_web_view_get_find_controller(b.view);
}

std::string text_of(FindBar& b) {
  const char* text = gtk_entry_get_text(b.entry);
  return text ? text : "";
}

void show_count(FindBar& b, const std::string& text, bool failed) {
  gtk_label_set_text(b.count, text.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(b.entry));
  if (failed)
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  else
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

// A new search for what the field holds, from where the page's selection is, with the
// matches counted again.
void search(FindBar& b) {
  const std::string text = text_of(b);
  WebKitFindController* find = controller(b);
  if (text.empty()) {
    webkit_find_controller_search_finish(find);
    show_count(b, "", false);
    return;
  }
  webkit_find_controller_search(find, text.c_str(), kOptions, kMostCounted);
  webkit_find_controller_count_matches(find, text.c_str(), kOptions, kMostCounted);
}

// Next or previous match: the search is begun first when the field changed since (the
// field reports a change only after a short pause in typing).
void step(FindBar& b, bool forward) {
  const std::string text = text_of(b);
  if (text.empty()) return;
  WebKitFindController* find = controller(b);
  const char* current = webkit_find_controller_get_search_text(find);
  if (!current || text != current) {
    search(b);
    if (forward) return;  // the new search is on its first match already
  }
  if (forward)
    webkit_find_controller_search_next(find);
  else
    webkit_find_controller_search_previous(find);
}

void open(FindBar& b) {
  if (!gtk_widget_get_visible(b.bar)) {
    gtk_widget_show(b.bar);
    // The highlight went when the bar closed: the text that stayed in the field is found
    // again.
    if (!text_of(b).empty()) search(b);
  }
  // Focused (which selects the field's text) only when it is not: focused again, the
  // engine's next backward search found nothing (seen on WebKitGTK 2.50).
  if (!gtk_widget_has_focus(GTK_WIDGET(b.entry))) gtk_widget_grab_focus(GTK_WIDGET(b.entry));
}

void close(FindBar& b) {
  if (!gtk_widget_get_visible(b.bar)) return;
  webkit_find_controller_search_finish(controller(b));
  gtk_widget_hide(b.bar);
  show_count(b, "", false);
  gtk_widget_grab_focus(GTK_WIDGET(b.view));
}

void on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* b = static_cast<FindBar*>(data);
  shielded([&] {
    if (!b->bar) return;
    if (count == 0)
      show_count(*b, "No matches", true);
    else if (count == 1)
      show_count(*b, "1 match", false);
    else if (count > kMostCounted)
      show_count(*b, "More than " + std::to_string(kMostCounted) + " matches", false);
    else
      show_count(*b, std::to_string(count) + " matches", false);
  });
}

void on_failed(WebKitFindController*, gpointer data) {
  auto* b = static_cast<FindBar*>(data);
  shielded([&] {
    if (b->bar && !text_of(*b).empty()) show_count(*b, "No matches", true);
  });
}

void on_changed(GtkSearchEntry*, gpointer data) {
  auto* b = static_cast<FindBar*>(data);
  shielded([&] {
    if (b->bar) search(*b);
  });
}

void on_next(GtkWidget*, gpointer data) {
  shielded([&] { step(*static_cast<FindBar*>(data), true); });
}

void on_previous(GtkWidget*, gpointer data) {
  shielded([&] { step(*static_cast<FindBar*>(data), false); });
}

void on_stop(GtkWidget*, gpointer data) {
  shielded([&] { close(*static_cast<FindBar*>(data)); });
}

// Shift+Enter in the field: the previous match (Enter alone is the field's "activate").
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  return shielded(FALSE, [&]() -> gboolean {
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                       event->keyval == GDK_KEY_ISO_Enter;
    if (!enter || mods != GDK_SHIFT_MASK) return FALSE;
    step(*static_cast<FindBar*>(data), false);
    return TRUE;
  });
}

// A new document: what is counted is the old one's.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<FindBar*>(data);
  shielded([&] {
    if (event != WEBKIT_LOAD_FINISHED || !b->bar || !gtk_widget_get_visible(b->bar)) return;
    search(*b);
  });
}

void on_bar_destroyed(GtkWidget*, gpointer data) { static_cast<FindBar*>(data)->bar = nullptr; }

// With the bar, which goes only when the view that holds it goes.
void free_bar(gpointer data) { delete static_cast<FindBar*>(data); }

GtkWidget* icon_button(const char* icon, const char* name, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_focus_on_click(button, FALSE);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  return button;
}

GtkCssProvider* style_provider() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kStyle, -1, nullptr);
    return p;
  }();
  return provider;
}

}  // namespace

void add_find_bar(WebKitWebView* view, GtkOverlay* overlay) {
  auto* b = new FindBar{view};
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "casement-find-bar");
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar),
                                 GTK_STYLE_PROVIDER(style_provider()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Top right, clear of the page's vertical scroll bar.
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar, 24);
  atk_object_set_name(gtk_widget_get_accessible(bar), "Find in page");

  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
  atk_object_set_name(gtk_widget_get_accessible(entry), "Find in page");
  GtkWidget* count = gtk_label_new(nullptr);
  gtk_widget_set_margin_start(count, 4);
  gtk_widget_set_margin_end(count, 4);
  gtk_label_set_width_chars(GTK_LABEL(count), 9);
  gtk_label_set_xalign(GTK_LABEL(count), 1.0f);
  gtk_style_context_add_class(gtk_widget_get_style_context(count), GTK_STYLE_CLASS_DIM_LABEL);
  atk_object_set_name(gtk_widget_get_accessible(count), "Matches");
  GtkWidget* previous =
      icon_button("go-up-symbolic", "Previous match", "Previous match (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match", "Next match (Enter)");
  GtkWidget* shut = icon_button("window-close-symbolic", "Close", "Close (Escape)");
  gtk_box_pack_start(GTK_BOX(bar), entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar), count, FALSE, FALSE, 0);
  for (GtkWidget* button : {previous, next, shut})
    gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  // Closed until a find key opens it; an overlay child shows with its parent otherwise.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_overlay_add_overlay(overlay, bar);

  b->bar = bar;
  b->entry = GTK_ENTRY(entry);
  b->count = GTK_LABEL(count);
  g_object_set_qdata_full(G_OBJECT(bar), bar_quark(), b, free_bar);
  g_object_set_qdata_full(G_OBJECT(view), bar_quark(), g_object_ref(bar), g_object_unref);
  g_signal_connect(bar, "destroy", G_CALLBACK(on_bar_destroyed), b);
  g_signal_connect(entry, "search-changed", G_CALLBACK(on_changed), b);
  g_signal_connect(entry, "activate", G_CALLBACK(on_next), b);
  g_signal_connect(entry, "next-match", G_CALLBACK(on_next), b);
  g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous), b);
  g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop), b);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), b);
  g_signal_connect(next, "clicked", G_CALLBACK(on_next), b);
  g_signal_connect(previous, "clicked", G_CALLBACK(on_previous), b);
  g_signal_connect(shut, "clicked", G_CALLBACK(on_stop), b);
  WebKitFindController* find = webkit_web_view_get_find_controller(view);
  g_signal_connect(find, "counted-matches", G_CALLBACK(on_counted), b);
  g_signal_connect(find, "failed-to-find-text", G_CALLBACK(on_failed), b);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), b);
}

bool find_key(WebKitWebView* view, const GdkEventKey* event) {
  FindBar* b = bar_of(view);
  if (!b) return false;
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  constexpr guint kCtrl = GDK_CONTROL_MASK;
  constexpr guint kShift = GDK_SHIFT_MASK;
  if (key == GDK_KEY_f && mods == kCtrl) {
    open(*b);
    // Ready to be typed over, as it is when the bar opens.
    gtk_editable_select_region(GTK_EDITABLE(b->entry), 0, -1);
    return true;
  }
  const bool next = (key == GDK_KEY_F3 && mods == 0) || (key == GDK_KEY_g && mods == kCtrl);
  const bool previous = (key == GDK_KEY_F3 && mods == kShift) ||
                        (key == GDK_KEY_g && mods == (kCtrl | kShift));
  if (!next && !previous) return false;
  const bool was_open = gtk_widget_get_visible(b->bar);
  open(*b);
  // Opening it again finds the text it kept; the key moves on from there.
  if (was_open || text_of(*b).empty()) step(*b, next);
  return true;
}

}  // namespace casement::gtk
