// Desktop notifications of a page.
#include "gtk/notifications.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

// The time of "now" for the window manager: with no event of ours behind the click (it
// came from the notification service), X11's focus-stealing rules want the server's time.
guint32 present_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#endif
  return GDK_CURRENT_TIME;
}

void on_clicked(WebKitNotification*, gpointer data) {
  shielded([&] {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(data));
    if (!GTK_IS_WINDOW(top)) return;
    GtkWindow* window = GTK_WINDOW(top);
    gtk_window_present_with_time(window, present_time(window));
  });
}

gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  // The engine's own handler shows it and passes clicks on to the page; the window is ours.
  g_signal_connect_object(notification, "clicked", G_CALLBACK(on_clicked), view, GConnectFlags(0));
  return FALSE;
}

}  // namespace

void watch_notifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), nullptr);
}

}  // namespace casement::gtk
