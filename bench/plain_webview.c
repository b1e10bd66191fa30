/* The yardstick of the start-up benchmark: the least a GTK program needs to show one
 * WebKitGTK web view at the window size of the shell. Opens the address it is given. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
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
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
