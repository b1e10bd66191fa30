/* The pop-up yardstick of the soak benchmark: the least a GTK program needs to show a page's
 * pop-ups with WebKitGTK alone. Opens the address it is given; a page's new-window request
 * gets a related web view in a window of its own, shown when the engine says it is ready and
 * destroyed when its page closes it, as the shell's pop-ups are. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
}

static void on_ready(WebKitWebView* view, gpointer window) {
  (void)view;
  gtk_widget_show_all(GTK_WIDGET(window));
}

static void on_close(WebKitWebView* view, gpointer window) {
  (void)view;
  gtk_widget_destroy(GTK_WIDGET(window));
}

static GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  (void)action;
  (void)data;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget* view = webkit_web_view_new_with_related_view(opener);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready), window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), NULL);
  return view;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: %s ADDRESS\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("cannot open a display\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_title(GTK_WINDOW(window), "Plain pop-ups");
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);
  g_signal_connect(view, "create", G_CALLBACK(on_create), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
