// A page's element in full screen.
//
// WebKitGTK's own handling (what runs when "enter-fullscreen" is not handled) makes the
// view's top-level window full screen, which the window manager does on the monitor the
// window is on, without a frame; it leaves the rest of the window's content in place, so
// the menu bar stayed above the video. The view hides that content for the time and shows
// it again; the window manager gives back the window's size, position and maximised state.
#include "gtk/fullscreen.hpp"

#include <gtk/gtk.h>

#include <vector>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

struct Fullscreen {
  std::vector<GObjectPtr<GtkWidget>> hidden;  // shown again on leaving
  bool active = false;
  bool window_was_fullscreen = false;
};

GQuark fullscreen_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-fullscreen");
  return quark;
}

Fullscreen& state_of(WebKitWebView* view) {
  auto* s = static_cast<Fullscreen*>(g_object_get_qdata(G_OBJECT(view), fullscreen_quark()));
  if (!s) {
    s = new Fullscreen;
    g_object_set_qdata_full(G_OBJECT(view), fullscreen_quark(), s,
                            [](gpointer p) { delete static_cast<Fullscreen*>(p); });
  }
  return *s;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean on_enter(WebKitWebView* view, gpointer) {
  shielded([&] {
    Fullscreen& s = state_of(view);
    GtkWindow* window = window_of(view);
    if (s.active || !window) return;
    s.active = true;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    s.window_was_fullscreen =
        native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
    // Everything beside the path from the window down to the view, at every level.
    for (GtkWidget* child = GTK_WIDGET(view); child != GTK_WIDGET(window);) {
      GtkWidget* parent = gtk_widget_get_parent(child);
      if (!parent) break;
      // An overlay's floating children (notices) stay: they float over the view itself.
      if (GTK_IS_CONTAINER(parent) && !GTK_IS_OVERLAY(parent)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
        for (GList* c = children; c; c = c->next) {
          GtkWidget* sibling = GTK_WIDGET(c->data);
          if (sibling == child || !gtk_widget_get_visible(sibling)) continue;
          s.hidden.push_back(GObjectPtr<GtkWidget>::retain(sibling));
          gtk_widget_hide(sibling);
        }
        g_list_free(children);
      }
      child = parent;
    }
  });
  return FALSE;  // the engine goes on and makes the window full screen
}

gboolean on_leave(WebKitWebView* view, gpointer) {
  shielded([&] {
    Fullscreen& s = state_of(view);
    if (!s.active) return;
    s.active = false;
    for (auto& widget : s.hidden) gtk_widget_show(widget.get());
    s.hidden.clear();
    // A window that was full screen before the page's element stays so, once the engine
    // has taken its own full screen back.
    if (GtkWindow* window = window_of(view); window && s.window_was_fullscreen) {
      g_idle_add(
          [](gpointer data) -> gboolean {
            auto window = GObjectPtr<GtkWindow>::adopt(static_cast<GtkWindow*>(data));
            gtk_window_fullscreen(window.get());
            return G_SOURCE_REMOVE;
          },
          g_object_ref(window));
    }
  });
  return FALSE;  // the engine goes on and gives the window back
}

}  // namespace

void watch_fullscreen(WebKitWebView* view) {
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter), nullptr);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave), nullptr);
}

}  // namespace casement::gtk
