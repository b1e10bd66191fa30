// The bridge's part in the web process, loaded by the engine into every web process of the
// shell's web contexts (GtkPlatform::context_for names their directory). In every frame's
// page world it defines one native function, kNativeName, which the page's half of the
// carrier (gtk_page_carrier.js) takes for itself at document start, before any page script:
//
//   native(calls, callback) -> true when sent; false when the call cannot be sent at all;
//                              a text saying why when it is refused unsent
//
// `calls` is a call message of the host's format (transport/message.hpp): one call or a
// batch, without a key. It goes to the program as the user message kCallMessage,
// ("<origin>", "<document>", <top>, "<calls>"), of the page the engine has it come from, so
// that the program knows the web view without being told. A message longer than the
// program reads (kMaxMessageUnits) is refused by its length, before it is converted.
//
// Each document gets its identity here (platform::DocumentId): 16 bytes of the system's
// random source, minted when its window object is made, which no page script can read or
// write. The program addresses what it sends back to a document by it (the user message
// kDeliverMessage to the page): it is run in that document only while its frame shows it,
// and dropped otherwise. So is the answer to a call: a document that has gone hears nothing.
// When a document's native is collected, the document has ended (kEndedMessage). The origin is read here, at the document's first
// call, as `self.origin` in a script world of this extension's own, where page scripts
// cannot redefine it: the engine's origin of the frame's document ("null" when it is
// opaque), which stays what it is for the document's life. A native made for one document
// refuses to run while its frame shows another, so that a script that kept it cannot have
// its calls counted as a later document's; a document back from the engine's page cache is
// its frame's again, and so is its native. The program's reply, (true, "<answer message>"
// or "" for none) or (false, "<what failed>"), reaches the callback as (answer, false) or
// (failure, true).
//
// In the shell's own script world (the program's, found by its name) it defines
// kDocumentName, a function naming the document the frame shows in the page's world, which
// the shell's half of the carrier puts on its custom-scheme calls; and as each page is made
// it asks the program for the labels its page side reports (kLabelsMessage), which it hangs
// on the native as `labels`.
//
// The native and its callback go through the engine's C API rather than its GObject one:
// a call is one native call and one callback, and the GObject wrappers, closure and
// marshalling of each were about a tenth of the whole round trip (docs/performance.md).
#include <JavaScriptCore/JavaScript.h>
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstddef>

namespace {

// Both names are shared with gtk_page_carrier.js and gtk/webview.cpp.
constexpr const char* kNativeName = "__casement_bridge_native__";
// In the shell's world: the function naming the frame's page-world document (gtk_isolated.js).
constexpr const char* kDocumentName = "__casement_document__";
constexpr const char* kShellWorld = "casement";
constexpr const char* kCallMessage = "casement-call";
constexpr const char* kDeliverMessage = "casement-deliver";
constexpr const char* kEndedMessage = "casement-document-ended";
// The page's question for its labels, which the program answers for the view the engine
// delivers it to: ("<labels JSON>"), { windowLabel, webviewLabel } or {} for a view in no
// window of the shell's (a pop-up).
constexpr const char* kLabelsMessage = "casement-labels";
// transport::kMaxMessageBytes: no message of more UTF-16 units can be short enough in UTF-8.
constexpr std::size_t kMaxMessageUnits = 2 * 16 * 1024 * 1024 + 2 * 1024 * 1024;

WebKitScriptWorld* page_world = nullptr;
WebKitScriptWorld* origin_world = nullptr;
// The shell's own script world, where the program's custom-scheme half of the carrier runs
// (gtk/webview.cpp's kScriptWorld, found by its name).
WebKitScriptWorld* shell_world = nullptr;
JSClassRef document_class = nullptr;
GQuark held_quark = 0;
GQuark labels_quark = 0;
JSClassRef native_class = nullptr;

// The document a native was made for, by its page world's context, and that document's
// origin once read. The native keeps that context alive, so no later document's can take
// its address. Weak references to the page and frame: a native may outlive them, and then
// refuses. The native object owns it.
struct Binding {
  GWeakRef page;
  GWeakRef frame;
  JSGlobalContextRef context;
  gchar* origin;
  gchar document[23];
  bool top;
};

// The documents by identity, for deliveries; a binding leaves it when its native is collected.
GHashTable* documents = nullptr;

// A callback kept, with its context, until the program's reply settles it; dropped unsettled
// when the calling document is no longer its frame's.
struct PendingReply {
  JSGlobalContextRef context;
  JSObjectRef callback;
  GWeakRef frame;
  JSGlobalContextRef document_context;
};

// 16 random bytes as 22 characters of base64url; false when the system gave none.
bool mint_document(gchar (&out)[23]) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  unsigned bits = 0;
  int held = 0, at = 0;
  for (unsigned char b : bytes) {
    bits = (bits << 8 | b) & 0xFFFF;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out[at++] = alphabet[(bits >> held) & 63];
    }
  }
  out[at++] = alphabet[(bits << (6 - held)) & 63];
  out[at] = '\0';
  return true;
}

// The context of the document the frame shows now, in the page's world. The C API's way to
// a frame's context for a world is the only one there is, and is marked deprecated for that
// reason alone.
JSGlobalContextRef shown_context(WebKitFrame* frame) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_frame_get_javascript_context_for_script_world(frame, page_world);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void release_context(gpointer context) {
  JSGlobalContextRelease(static_cast<JSGlobalContextRef>(context));
}

// The frame holds the context of the document it shows (the one before is let go here, the
// last one with the frame). Each waiting reply holds it too; were the frame's hold not
// there, each reply's release would be the last one, and the collector takes the last
// release of a context as a hint that garbage was left, running a full collection every
// few calls.
void hold(WebKitFrame* frame, JSGlobalContextRef context) {
  if (g_object_get_qdata(G_OBJECT(frame), held_quark) == context) return;
  g_object_set_qdata_full(G_OBJECT(frame), held_quark, JSGlobalContextRetain(context),
                          release_context);
}

// The program hears of an ended document from the loop, not from inside the collector.
struct Ended {
  GWeakRef page;
  gchar document[23];
};

gboolean report_ended(gpointer data) {
  auto* ended = static_cast<Ended*>(data);
  if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ended->page))) {
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kEndedMessage, g_variant_new("(s)", ended->document)),
        nullptr, nullptr, nullptr);
    g_object_unref(page);
  }
  g_weak_ref_clear(&ended->page);
  delete ended;
  return G_SOURCE_REMOVE;
}

// Runs when the collector takes the native: no script engine call may be made here.
void unbind(JSObjectRef native) {
  auto* binding = static_cast<Binding*>(JSObjectGetPrivate(native));
  if (!binding) return;
  if (binding->document[0]) {
    g_hash_table_remove(documents, binding->document);
    auto* ended = new Ended{};
    auto* page = static_cast<GObject*>(g_weak_ref_get(&binding->page));
    g_weak_ref_init(&ended->page, page);
    if (page) g_object_unref(page);
    g_strlcpy(ended->document, binding->document, sizeof ended->document);
    g_idle_add(report_ended, ended);
  }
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

// The string's UTF-8 form; nullptr for a string that has none (a lone surrogate), which
// cannot go into a message, or that is too long to be one.
gchar* utf8_of(JSContextRef context, JSValueRef value, bool& too_long) {
  too_long = false;
  if (!JSValueIsString(context, value)) return nullptr;
  JSStringRef text = JSValueToStringCopy(context, value, nullptr);
  if (!text) return nullptr;
  if (JSStringGetLength(text) > kMaxMessageUnits) {
    too_long = true;
    JSStringRelease(text);
    return nullptr;
  }
  static_assert(sizeof(JSChar) == sizeof(gunichar2));
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(JSStringGetCharactersPtr(text)),
                                static_cast<glong>(JSStringGetLength(text)), nullptr, nullptr,
                                nullptr);
  JSStringRelease(text);
  return utf8;
}

void release_pending(PendingReply* pending) {
  JSValueUnprotect(pending->context, pending->callback);
  JSGlobalContextRelease(pending->context);
  JSGlobalContextRelease(pending->document_context);
  g_weak_ref_clear(&pending->frame);
  delete pending;
}

void settle(PendingReply* pending, const char* text, bool failed) {
  // The answer is the calling document's alone: one that has gone, or that its frame no
  // longer shows, hears nothing.
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&pending->frame));
  bool shown = frame && shown_context(frame) == pending->document_context;
  if (frame) g_object_unref(frame);
  if (!shown) {
    release_pending(pending);
    return;
  }
  JSContextRef context = pending->context;
  JSStringRef answer = JSStringCreateWithUTF8CString(text);
  JSValueRef arguments[] = {JSValueMakeString(context, answer), JSValueMakeBoolean(context, failed)};
  JSStringRelease(answer);
  // What the callback throws is the page's half's own affair; it has nowhere to go here.
  JSObjectCallAsFunction(context, pending->callback, nullptr, 2, arguments, nullptr);
  release_pending(pending);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)"))) {
    GVariant* ok = g_variant_get_child_value(parameters, 0);
    GVariant* text = g_variant_get_child_value(parameters, 1);
    settle(pending, g_variant_get_string(text, nullptr), !g_variant_get_boolean(ok));
    g_variant_unref(text);
    g_variant_unref(ok);
  } else {
    settle(pending, error ? error->message : "the shell did not answer the call", true);
  }
  g_clear_error(&error);
  if (reply) g_object_unref(reply);
}

JSValueRef send_calls(JSContextRef context, JSObjectRef native, JSObjectRef, size_t count,
                      const JSValueRef arguments[], JSValueRef*) {
  auto* binding = static_cast<Binding*>(JSObjectGetPrivate(native));
  if (!binding || count < 2 || !JSValueIsObject(context, arguments[1]))
    return JSValueMakeBoolean(context, false);
  JSObjectRef callback = JSValueToObject(context, arguments[1], nullptr);
  if (!callback || !JSObjectIsFunction(context, callback)) return JSValueMakeBoolean(context, false);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  bool sent = false;
  bool too_long = false;
  if (page && frame && binding->document[0] && shown_context(frame) == binding->context) {
    hold(frame, binding->context);
    const gchar* origin = origin_of(*binding, frame);
    gchar* calls = origin ? utf8_of(context, arguments[0], too_long) : nullptr;
    if (calls) {
      GVariant* parts[] = {g_variant_new_string(origin), g_variant_new_string(binding->document),
                           g_variant_new_boolean(binding->top), g_variant_new_take_string(calls)};
      WebKitUserMessage* message =
          webkit_user_message_new(kCallMessage, g_variant_new_tuple(parts, 4));
      JSGlobalContextRef global = JSGlobalContextRetain(JSContextGetGlobalContext(context));
      JSValueProtect(global, callback);
      auto* pending = new PendingReply{global, callback, {}, JSGlobalContextRetain(binding->context)};
      g_weak_ref_init(&pending->frame, frame);
      webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
      sent = true;
    }
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
  if (too_long) {
    JSStringRef why = JSStringCreateWithUTF8CString(
        "the bridge message is too large for the shell to read");
    JSValueRef refusal = JSValueMakeString(context, why);
    JSStringRelease(why);
    return refusal;
  }
  return JSValueMakeBoolean(context, sent);
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  JSGlobalContextRef context = shown_context(frame);
  auto* binding = new Binding{};
  g_weak_ref_init(&binding->page, page);
  g_weak_ref_init(&binding->frame, frame);
  binding->context = context;
  binding->top = webkit_frame_is_main_frame(frame);
  // Without an identity the document's calls are never sent: nothing could be told apart.
  if (mint_document(binding->document))
    g_hash_table_insert(documents, binding->document, binding);
  else
    binding->document[0] = '\0';
  hold(frame, context);
  JSObjectRef native = JSObjectMake(context, native_class, binding);
  // The page's labels as the program gave them for this page's view; none until it has (a
  // pop-up never gets any). The page's half reads them with the native, before page scripts.
  if (auto* labels = static_cast<const gchar*>(g_object_get_qdata(G_OBJECT(page), labels_quark))) {
    JSStringRef text = JSStringCreateWithUTF8CString(labels);
    JSValueRef value = JSValueMakeFromJSONString(context, text);
    JSStringRelease(text);
    JSStringRef property = JSStringCreateWithUTF8CString("labels");
    if (value)
      JSObjectSetProperty(context, native, property, value,
                          kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
    JSStringRelease(property);
  }
  JSStringRef name = JSStringCreateWithUTF8CString(kNativeName);
  JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, native,
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(name);
}

// The shell's world's way to its document's identity: a function that names the document its
// frame shows now in the page's world ("" when it has none), so that the custom-scheme calls
// it sends carry it. Defined in the shell's world only, which page scripts cannot reach.
JSValueRef name_document(JSContextRef context, JSObjectRef function, JSObjectRef, size_t,
                         const JSValueRef[], JSValueRef*) {
  auto* weak = static_cast<GWeakRef*>(JSObjectGetPrivate(function));
  auto* frame = weak ? static_cast<WebKitFrame*>(g_weak_ref_get(weak)) : nullptr;
  const gchar* token = "";
  if (frame) {
    JSGlobalContextRef shown = shown_context(frame);
    GHashTableIter at;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&at, documents);
    while (g_hash_table_iter_next(&at, &key, &value)) {
      auto* binding = static_cast<Binding*>(value);
      if (binding->context == shown) {
        token = binding->document;
        break;
      }
    }
    g_object_unref(frame);
  }
  JSStringRef text = JSStringCreateWithUTF8CString(token);
  JSValueRef result = JSValueMakeString(context, text);
  JSStringRelease(text);
  return result;
}

void forget_frame(JSObjectRef function) {
  if (auto* weak = static_cast<GWeakRef*>(JSObjectGetPrivate(function))) {
    g_weak_ref_clear(weak);
    delete weak;
  }
}

void on_shell_world_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, shell_world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return;
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, frame);
  JSObjectRef function = JSObjectMake(context, document_class, weak);
  JSStringRef name = JSStringCreateWithUTF8CString(kDocumentName);
  JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function,
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(name);
}

}  // namespace

// A delivery from the program: run in its document, if that is still what its frame shows.
void deliver(WebKitWebPage* page, GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sus)"))) return;
  const gchar* document = nullptr;
  guint32 callback = 0;
  const gchar* payload = nullptr;
  g_variant_get(parameters, "(&su&s)", &document, &callback, &payload);
  auto* binding = static_cast<Binding*>(g_hash_table_lookup(documents, document));
  if (!binding) return;
  auto* bound_page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  if (bound_page == page && frame && shown_context(frame) == binding->context) {
    JSGlobalContextRef context = binding->context;
    JSObjectRef global = JSContextGetGlobalObject(context);
    JSStringRef name = JSStringCreateWithUTF8CString("__CASEMENT_INTERNALS__");
    JSValueRef internals = JSObjectGetProperty(context, global, name, nullptr);
    JSStringRelease(name);
    // The page's bridge defined it unwritable before any page script ran.
    JSObjectRef object = internals && JSValueIsObject(context, internals)
                             ? JSValueToObject(context, internals, nullptr)
                             : nullptr;
    JSStringRef run = JSStringCreateWithUTF8CString("runCallback");
    JSValueRef function = object ? JSObjectGetProperty(context, object, run, nullptr) : nullptr;
    JSStringRelease(run);
    JSStringRef text = JSStringCreateWithUTF8CString(payload);
    JSValueRef value = JSValueMakeFromJSONString(context, text);
    JSStringRelease(text);
    if (function && JSValueIsObject(context, function) && value) {
      JSValueRef arguments[] = {JSValueMakeNumber(context, callback), value};
      JSObjectCallAsFunction(context, JSValueToObject(context, function, nullptr), object, 2,
                             arguments, nullptr);
    }
  }
  if (frame) g_object_unref(frame);
  if (bound_page) g_object_unref(bound_page);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kDeliverMessage) != 0) return FALSE;
  if (GVariant* parameters = webkit_user_message_get_parameters(message)) deliver(page, parameters);
  return TRUE;
}

void on_labels(GObject* source, GAsyncResult* result, gpointer) {
  auto* page = WEBKIT_WEB_PAGE(source);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    const gchar* labels = nullptr;
    g_variant_get(parameters, "(&s)", &labels);
    g_object_set_qdata_full(G_OBJECT(page), labels_quark, g_strdup(labels), g_free);
  }
  if (reply) g_object_unref(reply);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  // Asked as the page is made, so the answer is here before its first document: that
  // document comes only after the program has decided the navigation, which it does after
  // reading this question (the messages of one page keep their order both ways).
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kLabelsMessage, nullptr),
                                       nullptr, on_labels, nullptr);
}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  documents = g_hash_table_new(g_str_hash, g_str_equal);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  held_quark = g_quark_from_static_string("casement-bridge-held-context");
  labels_quark = g_quark_from_static_string("casement-bridge-labels");
  page_world = webkit_script_world_get_default();
  origin_world = webkit_script_world_new_with_name("casement-origin");
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "CasementBridgeNative";
  definition.finalize = unbind;
  definition.callAsFunction = send_calls;
  native_class = JSClassCreate(&definition);
  g_signal_connect(page_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  shell_world = webkit_script_world_new_with_name(kShellWorld);
  JSClassDefinition naming = kJSClassDefinitionEmpty;
  naming.className = "CasementDocumentName";
  naming.finalize = forget_frame;
  naming.callAsFunction = name_document;
  document_class = JSClassCreate(&naming);
  g_signal_connect(shell_world, "window-object-cleared", G_CALLBACK(on_shell_world_cleared),
                   nullptr);
}
