/* The other yardstick of the bridge round-trip benchmark: what a call costs when the page's
 * world calls into a web process extension, which sends it to the program as a user message,
 * instead of posting a script message. It measures the floor of that design: the page calls
 * benchUserMessage(text, callback), a native function this extension defines in every
 * frame's page world; the extension reads the frame's origin in a script world of its own
 * (where page scripts cannot redefine it), sends the origin and the text to the web view's
 * program (plain_bridge.c answers with a constant), and calls the callback with the answer.
 * A native made for one document refuses to run once its frame holds another, so that a
 * call is never counted as a later document's. */
#include <webkit2/webkit-web-extension.h>

static WebKitScriptWorld* origin_world;
static GQuark document_quark;

typedef struct {
  WebKitWebPage* page;
  WebKitFrame* frame;
  guint document;
} Bound;

static guint document_of(WebKitFrame* frame) {
  return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(frame), document_quark));
}

static void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  JSCValue* callback = data;
  GError* error = NULL;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : NULL;
  const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(parameters, NULL)
                         : (error ? error->message : "no answer");
  JSCValue* returned = jsc_value_function_call(callback, G_TYPE_STRING, text, G_TYPE_NONE);
  if (returned) g_object_unref(returned);
  if (reply) g_object_unref(reply);
  g_clear_error(&error);
  g_object_unref(callback);
}

static void user_message(const char* text, JSCValue* callback, gpointer data) {
  Bound* bound = data;
  if (bound->document != document_of(bound->frame) || !jsc_value_is_function(callback)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(bound->frame, origin_world);
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  char* origin = jsc_value_to_string(value);
  WebKitUserMessage* message =
      webkit_user_message_new("bench", g_variant_new("(ss)", origin ? origin : "null", text));
  webkit_web_page_send_message_to_view(bound->page, message, NULL, on_reply, g_object_ref(callback));
  g_free(origin);
  g_object_unref(value);
  g_object_unref(context);
}

static void unbind(gpointer data) {
  Bound* bound = data;
  g_object_unref(bound->frame);
  g_free(bound);
}

static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                     WebKitFrame* frame, gpointer data) {
  (void)data;
  guint document = document_of(frame) + 1;
  g_object_set_qdata(G_OBJECT(frame), document_quark, GUINT_TO_POINTER(document));
  Bound* bound = g_new0(Bound, 1);
  bound->page = page;
  bound->frame = g_object_ref(frame);
  bound->document = document;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, "benchUserMessage", G_CALLBACK(user_message), bound, unbind,
                             G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, "benchUserMessage", function);
  g_object_unref(function);
  g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  (void)extension;
  document_quark = g_quark_from_static_string("bench-document");
  origin_world = webkit_script_world_new_with_name("bench-origin");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
}
