// The bridge's part in the web process, loaded by the engine into every web process of the
// shell's web contexts (GtkPlatform::context_for names their directory). In every frame's
// page world it defines one native function, kNativeName, which the page's half of the
// carrier (gtk_page_carrier.js) takes for itself at document start, before any page script:
//
//   native(calls, callback) -> false when the call cannot be sent at all
//
// `calls` is a call message of the host's format (transport/message.hpp): one call or a
// batch, without a key. It goes to the program as the user message kCallMessage,
// ("<origin>", "<calls>"), of the page the engine has it come from, so that the program
// knows the web view without being told. The origin is read here, at the document's first
// call, as `self.origin` in a script world of this extension's own, where page scripts
// cannot redefine it: the engine's origin of the frame's document ("null" when it is
// opaque), which stays what it is for the document's life. A native made for one document
// refuses to run once its frame holds another, so that a script that kept it cannot have
// its calls counted as a later document's. The program's
// reply, (true, "<answer message>" or "" for none) or (false, "<what failed>"), reaches the
// callback as (answer, false) or (failure, true).
#include <webkit2/webkit-web-extension.h>

namespace {

// Both names are shared with gtk_page_carrier.js and gtk/webview.cpp.
constexpr const char* kNativeName = "__casement_bridge_native__";
constexpr const char* kCallMessage = "casement-call";

WebKitScriptWorld* origin_world = nullptr;
GQuark document_quark = 0;

// The document a native was made for: its frame's count of documents at the time, and that
// document's origin once read. Weak references to the page and frame: a native may outlive
// them, and then refuses.
struct Binding {
  GWeakRef page;
  GWeakRef frame;
  guint document;
  gchar* origin;
};

guint document_count(WebKitFrame* frame) {
  return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(frame), document_quark));
}

void unbind(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_weak_ref_clear(&binding->page);
  g_weak_ref_clear(&binding->frame);
  g_free(binding->origin);
  delete binding;
}

// The document's origin as the engine gives it to a script world page scripts cannot
// reach; nullptr when it cannot be read.
const gchar* origin_of(Binding& binding, WebKitFrame* frame) {
  if (binding.origin) return binding.origin;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, origin_world);
  if (!context) return nullptr;
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  if (value && jsc_value_is_string(value)) binding.origin = jsc_value_to_string(value);
  if (value) g_object_unref(value);
  g_object_unref(context);
  return binding.origin;
}

void settle(JSCValue* callback, const char* text, bool failed) {
  JSCValue* returned = jsc_value_function_call(callback, G_TYPE_STRING, text, G_TYPE_BOOLEAN,
                                               failed, G_TYPE_NONE);
  if (returned) g_object_unref(returned);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* callback = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
    gboolean ok = FALSE;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &text);
    settle(callback, text, !ok);
  } else {
    settle(callback, error ? error->message : "the shell did not answer the call", true);
  }
  g_clear_error(&error);
  if (reply) g_object_unref(reply);
  g_object_unref(callback);
}

gboolean send_calls(const char* calls, JSCValue* callback, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  gboolean sent = FALSE;
  // A string that is no valid UTF-8 (JSC's conversion keeps none of a lone surrogate) cannot
  // go into a GVariant; such a call is refused here, as the host would refuse it.
  if (page && frame && calls && g_utf8_validate(calls, -1, nullptr) &&
      document_count(frame) == binding->document && jsc_value_is_function(callback)) {
    if (const gchar* origin = origin_of(*binding, frame)) {
      WebKitUserMessage* message =
          webkit_user_message_new(kCallMessage, g_variant_new("(ss)", origin, calls));
      webkit_web_page_send_message_to_view(page, message, nullptr, on_reply,
                                           g_object_ref(callback));
      sent = TRUE;
    }
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
  return sent;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  // A new document in the frame: natives made for the ones before refuse from now on.
  guint document = document_count(frame) + 1;
  g_object_set_qdata(G_OBJECT(frame), document_quark, GUINT_TO_POINTER(document));
  auto* binding = new Binding{};
  g_weak_ref_init(&binding->page, page);
  g_weak_ref_init(&binding->frame, frame);
  binding->document = document;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* native =
      jsc_value_new_function(context, kNativeName, G_CALLBACK(send_calls), binding, unbind,
                             G_TYPE_BOOLEAN, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kNativeName, native);
  g_object_unref(native);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  document_quark = g_quark_from_static_string("casement-bridge-document");
  origin_world = webkit_script_world_new_with_name("casement-origin");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
