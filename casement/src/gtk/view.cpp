// Every web view's frame, the browser's keys, and a page brought back after its web
// process ended unexpectedly.
#include "gtk/view.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "gtk/backend.hpp"
#include "gtk/drops.hpp"
#include "gtk/find_bar.hpp"
#include "gtk/fullscreen.hpp"
#include "gtk/links.hpp"
#include "gtk/permissions.hpp"
#include "gtk/pointer.hpp"
#include "gtk/popup.hpp"
#include "gtk/reconnect.hpp"
#include "gtk/spelling.hpp"
#include "gtk/tls_page.hpp"

namespace casement::gtk {
namespace {

GQuark frame_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-view-frame");
  return quark;
}

void free_frame(gpointer frame) { delete static_cast<ViewFrame*>(frame); }

// The page's new-window requests (a script or a link): a pop-up of the engine's kind.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  return shielded(static_cast<GtkWidget*>(nullptr), [&]() -> GtkWidget* {
    ViewFrame* frame = frame_of(view);
    // An address of another program's opens no window: the user is asked about it.
    if (!frame || open_elsewhere(view, action)) return nullptr;
    return frame->platform->popups().open(view, action);
  });
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  shielded([&] {
    ViewFrame* frame = frame_of(view);
    // An end asked for through the engine's own interface has nothing to bring back.
    if (!frame || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    frame->platform->page_ended(view, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                          ? platform::PageEndReason::OutOfMemory
                                          : platform::PageEndReason::Crashed);
  });
}

// Whatever loads in the view now (the notice's Reload, F5, a navigation) takes the notice
// away.
void on_frame_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  if (ViewFrame* frame = frame_of(view)) remove_page_notice(*frame);
}

void on_notice_reload(GtkButton*, gpointer view) {
  shielded([&] { webkit_web_view_reload(WEBKIT_WEB_VIEW(view)); });
}

void reload(WebKitWebView* view) { webkit_web_view_reload(view); }
void reload_past_cache(WebKitWebView* view) { webkit_web_view_reload_bypass_cache(view); }
void back(WebKitWebView* view) { webkit_web_view_go_back(view); }
void forward(WebKitWebView* view) { webkit_web_view_go_forward(view); }

void print_finished(WebKitPrintOperation* operation, gpointer) { g_object_unref(operation); }

gboolean run_print_dialog(gpointer data) {
  auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
  shielded([&] {
    WebKitPrintOperation* operation = webkit_print_operation_new(view.get());
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(
        operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    // A print that was started keeps its operation until the engine is done with it.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
      g_signal_connect(operation, "finished", G_CALLBACK(print_finished), nullptr);
    else
      g_object_unref(operation);
  });
  return G_SOURCE_REMOVE;
}

// The print dialog that window.print() shows. It runs a loop of its own until it closes,
// so it opens after the key's handler has returned.
void print(WebKitWebView* view) { g_idle_add(run_print_dialog, g_object_ref(view)); }

struct BrowserKey {
  guint keyval;  // lower case
  guint modifiers;
  void (*act)(WebKitWebView*);
};
constexpr guint kCtrl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr std::array<BrowserKey, 9> kBrowserKeys{{
    {GDK_KEY_F5, 0, reload},
    {GDK_KEY_r, kCtrl, reload},
    {GDK_KEY_Reload, 0, reload},
    {GDK_KEY_F5, kShift, reload_past_cache},
    {GDK_KEY_F5, kCtrl, reload_past_cache},
    {GDK_KEY_r, kCtrl | kShift, reload_past_cache},
    {GDK_KEY_Back, 0, back},
    {GDK_KEY_Forward, 0, forward},
    {GDK_KEY_p, kCtrl, print},
}};

// Alt+Left and Alt+Right. The engine counts them as handled whether the page took them or
// not (they scroll by a page), so they never come back to the window: a script of ours, in
// a world of its own that the page cannot reach, sees each one after the page's own
// listeners and moves its own document's history for the ones the page left alone. It acts
// in the document itself rather than telling a view: a pop-up's pages run their opener's
// scripts, and a message would reach the opener's view.
constexpr const char* kKeysWorld = "casement-browser-keys";
constexpr const char* kKeysScript = R"JS(
(() => {
  const go = { ArrowLeft: History.prototype.back, ArrowRight: History.prototype.forward };
  const history = window.history;
  addEventListener("keydown", (event) => {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const move = go[event.key];
    if (!move) return;
    // Once every listener has had the event.
    setTimeout(() => {
      if (!event.defaultPrevented) move.call(history);
    });
  }, true);
})();
)JS";

void watch_script_keys(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kKeysScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkWidget* frame_view(GtkPlatform& platform, WebKitWebView* view,
                      std::shared_ptr<const platform::WebviewSpec> desc, bool popup) {
  auto* frame = new ViewFrame{&platform, std::move(desc)};
  frame->popup = popup;
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* notices = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_halign(notices, GTK_ALIGN_END);
  gtk_widget_set_valign(notices, GTK_ALIGN_END);
  gtk_widget_set_margin_end(notices, 12);
  gtk_widget_set_margin_bottom(notices, 12);
  // Shown while it holds a notice: an empty column would still take the clicks on its
  // margins from the page.
  gtk_widget_set_no_show_all(notices, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notices);
  gtk_widget_show(overlay);
  frame->overlay = GTK_OVERLAY(overlay);
  frame->notices = GTK_BOX(notices);
  g_object_set_qdata_full(G_OBJECT(view), frame_quark(), frame, free_frame);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_frame_load_changed), nullptr);
  watch_script_keys(view);
  watch_bridge_messages(view);
  watch_file_drops(view);
  watch_fullscreen(view);
  // Only a shell window's own page is brought back when it cannot be reached.
  if (!popup) watch_unreachable(view);
  add_find_bar(view, GTK_OVERLAY(overlay));
  show_link_addresses(view, GTK_OVERLAY(overlay));
  watch_history_buttons(view);
  watch_spelling_menus(view);
  watch_certificate_errors(view);
  watch_links(view);
  watch_permissions(view);
  return overlay;
}

ViewFrame* frame_of(WebKitWebView* view) {
  if (!view) return nullptr;
  return static_cast<ViewFrame*>(g_object_get_qdata(G_OBJECT(view), frame_quark()));
}

void show_page_notice(ViewFrame& frame, WebKitWebView* view,
                      const platform::PageEndAnswer& answer) {
  remove_page_notice(frame);
  // It covers the whole page: the dead page's last picture stays on screen otherwise, and
  // answers nothing.
  GtkWidget* cover = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(cover), GTK_STYLE_CLASS_BACKGROUND);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  gtk_box_set_center_widget(GTK_BOX(cover), column);

  GtkWidget* heading = gtk_label_new(answer.heading.c_str());
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  pango_attr_list_insert(attributes, pango_attr_scale_new(1.4));
  gtk_label_set_attributes(GTK_LABEL(heading), attributes);
  pango_attr_list_unref(attributes);
  GtkWidget* text = gtk_label_new(answer.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  GtkWidget* reload = gtk_button_new_with_label(answer.reload_label.c_str());
  gtk_widget_set_halign(reload, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(reload),
                              GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect(reload, "clicked", G_CALLBACK(on_notice_reload), view);
  for (GtkWidget* part : {heading, text, reload})
    gtk_box_pack_start(GTK_BOX(column), part, FALSE, FALSE, 0);

  AtkObject* accessible = gtk_widget_get_accessible(cover);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, answer.heading.c_str());
  atk_object_set_description(accessible, answer.text.c_str());

  gtk_overlay_add_overlay(frame.overlay, cover);
  // Under the column of notices: a download's notice stays in sight.
  gtk_overlay_reorder_overlay(frame.overlay, cover, 0);
  gtk_widget_show_all(cover);
  frame.page_notice = cover;
  gtk_widget_grab_focus(reload);
}

void remove_page_notice(ViewFrame& frame) {
  if (!frame.page_notice) return;
  GtkWidget* notice = std::exchange(frame.page_notice, nullptr);
  gtk_widget_destroy(notice);
}

void GtkPlatform::page_ended(WebKitWebView* view, platform::PageEndReason reason) {
  ViewFrame* frame = frame_of(view);
  if (!frame || !host_) return;
  platform::PageEnd end;
  end.reason = reason;
  for (auto& [id, w] : windows_)
    if (w->webview.get() == view) end.window = id;
  if (!end.window) end.popup = popups_.id_of(view);
  const platform::PageEndAnswer answer = host_->on_page_ended(end);
  if (answer.action == platform::PageEndAnswer::Action::Reload)
    webkit_web_view_reload(view);
  else
    show_page_notice(*frame, view, answer);
}

bool browser_key(WebKitWebView* view, const GdkEventKey* event) {
  if (find_key(view, event)) return true;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  for (const BrowserKey& b : kBrowserKeys) {
    if (b.keyval == key && b.modifiers == modifiers) {
      b.act(view);
      return true;
    }
  }
  return false;
}

}  // namespace casement::gtk
