/* The yardstick of the bridge round-trip benchmark: one WebKitGTK web view with a script
 * message handler that answers every message at once with a constant string, so that the
 * page measures the engine's own message round trip and nothing else. Opens the address it
 * is given; the page posts to window.webkit.messageHandlers.bench. Given a directory of web
 * process extensions as well (plain_extension.c), it answers that extension's user messages
 * the same way. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)message;
  (void)data;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "0.1.1");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  (void)view;
  (void)data;
  if (g_strcmp0(webkit_user_message_get_name(message), "bench") != 0) return FALSE;
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new("bench", g_variant_new_string("0.1.1")));
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: %s ADDRESS [EXTENSIONS-DIRECTORY]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("cannot open a display\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  if (argc > 2)
    webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), argv[2]);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), NULL);
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   NULL);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench",
                                                                              NULL)) {
    g_printerr("cannot register the message handler\n");
    return 1;
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
