// Files dropped onto a page.
//
// WebKitGTK 2.50 hands a page a drop of files from another program as a link: its
// dataTransfer has "text/uri-list" and "text/html" but no "Files" and an empty file list
// (only an <input type=file> under the pointer gets the files), and a drop the page does
// not take makes the engine load the file in place of the page. So the view takes every
// drag of local files from the engine: the engine's own drag handlers are kept blocked and
// see only the drags handed to them (text, links, anything that is not local files), and a
// script of ours, in a world of its own that the page cannot reach, plays the drag to the
// page as the HTML drag events, with a dataTransfer that holds the files.
#include "gtk/drops.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace {

constexpr const char* kDropsWorld = "casement-drops";
// What one drop may carry: every byte goes to the page in one piece.
constexpr std::uint64_t kMostBytes = 256ull * 1024 * 1024;

// The page's side. It runs in the top document only: the shell plays the drag there and
// finds the element under the pointer itself, inside frames of the same origin as well.
constexpr const char* kDropsScript = R"JS(
(() => {
  let under = null;     // the element the drag is over
  let transfer = null;  // the drag's dataTransfer while it is over the page
  const fileInput = (el) => el instanceof HTMLInputElement && el.type === "file" && !el.disabled;
  function locate(x, y) {
    let el = document.elementFromPoint(x, y);
    while (el && (el.tagName === "IFRAME" || el.tagName === "FRAME")) {
      let inner = null;
      try { inner = el.contentDocument; } catch (e) {}
      if (!inner) break;
      const box = el.getBoundingClientRect();
      x -= box.left + el.clientLeft;
      y -= box.top + el.clientTop;
      const next = inner.elementFromPoint(x, y);
      if (!next) break;
      el = next;
    }
    return { el, x, y };
  }
  function holding(files) {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(f);
    return dt;
  }
  function fire(el, type, at, dt) {
    const event = new DragEvent(type, {
      bubbles: true, cancelable: type !== "dragleave", composed: true, view: window,
      clientX: at.x, clientY: at.y, screenX: at.x + window.screenX, screenY: at.y + window.screenY,
      dataTransfer: dt });
    el.dispatchEvent(event);
    return event;
  }
  // Enters the element under the pointer (leaving the one before) and asks it whether it
  // takes the drop.
  function move(x, y, dt) {
    const at = locate(x, y);
    if (at.el !== under) {
      const before = under;
      under = at.el;
      if (under) fire(under, "dragenter", at, dt);
      if (before && before.isConnected) fire(before, "dragleave", at, dt);
    }
    if (!under) return { at, taken: false };
    const over = fire(under, "dragover", at, dt);
    // A dataTransfer made by a script keeps its dropEffect at "none" whatever the page sets:
    // a cancelled dragover is the page's yes.
    return { at, taken: over.defaultPrevented };
  }
  const decode = (text) => {
    const bytes = new Uint8Array(text.length * 3 / 4 + 3);
    const raw = atob(text);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes.subarray(0, raw.length);
  };
  globalThis.casementDrops = {
    // While the drag is over the page its files are there by name and type, empty.
    over(x, y, names) {
      if (!transfer)
        transfer = holding(names.map((f) => new File([], f.name, { type: f.type, lastModified: f.modified })));
      const { taken } = move(x, y, transfer);
      return taken || (!!under && fileInput(under));
    },
    leave() {
      if (under && under.isConnected) fire(under, "dragleave", { x: 0, y: 0 }, transfer || holding([]));
      under = null;
      transfer = null;
    },
    drop(x, y, files) {
      const dt = holding(files.map((f) => new File([decode(f.data)], f.name, { type: f.type, lastModified: f.modified })));
      const { at, taken } = move(x, y, dt);
      const el = under;
      under = null;
      transfer = null;
      if (!el) return false;
      if (taken) {
        fire(el, "drop", at, dt);
        return true;
      }
      // What a browser does with a drop nobody took: a file field takes the files; the
      // rest of the page stays as it was.
      if (!fileInput(el)) {
        fire(el, "dragleave", at, dt);
        return false;
      }
      el.files = el.multiple ? dt.files : holding([...dt.files].slice(0, 1)).files;
      el.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
      el.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    },
  };
})();
)JS";

constexpr std::array<const char*, 4> kDragSignals{"drag-motion", "drag-leave", "drag-drop",
                                                  "drag-data-received"};

struct DroppedFile {
  std::string path;
  std::string name;  // as the page sees it
  std::string type;  // a media type, or empty
  double modified = 0;  // milliseconds since 1970
  std::uint64_t size = 0;
};

enum class Kind { Unknown, Files, Engine };

struct Drops {
  WebKitWebView* view = nullptr;
  std::vector<gulong> engine_handlers;  // blocked but while a drag is handed over
  bool forwarding = false;

  // The drag over the view now.
  GdkDragContext* context = nullptr;  // held
  Kind kind = Kind::Unknown;
  std::uint64_t serial = 0;  // counts drags, so that a late answer finds its own
  std::vector<DroppedFile> files;
  int x = 0, y = 0;
  guint time = 0;
  bool moved = false;       // a motion waits for the page
  bool asking = false;      // the page is answering a motion
  bool dropped = false;     // a drop waits for the drag's data
  guint leave_source = 0;

  ~Drops() {
    if (leave_source) g_source_remove(leave_source);
    if (context) g_object_unref(context);
  }
};

GQuark drops_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-drops");
  return quark;
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

void forget(Drops& d) {
  if (d.leave_source) g_source_remove(d.leave_source);
  d.leave_source = 0;
  if (d.context) g_object_unref(d.context);
  d.context = nullptr;
  d.kind = Kind::Unknown;
  d.files.clear();
  d.moved = d.asking = d.dropped = false;
  ++d.serial;
}

// Runs `emit` with the engine's handlers unblocked, for a drag that is the engine's.
template <class F>
void to_engine(Drops& d, F&& emit) {
  for (gulong id : d.engine_handlers) g_signal_handler_unblock(d.view, id);
  d.forwarding = true;
  emit();
  d.forwarding = false;
  for (gulong id : d.engine_handlers) g_signal_handler_block(d.view, id);
}

// The drag's files, when every address it carries is a file on this machine; nothing when
// it carries anything else.
std::optional<std::vector<DroppedFile>> local_files(GtkSelectionData* data) {
  CPtr<gchar*, g_strfreev> uris(gtk_selection_data_get_uris(data));
  if (!uris || !uris.get()[0]) return std::nullopt;
  std::vector<DroppedFile> files;
  for (gchar** uri = uris.get(); *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (!path) return std::nullopt;
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.get()));
    auto info = GObjectPtr<GFileInfo>::adopt(g_file_query_info(
        file.get(),
        G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE
                                       "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE
                                       "," G_FILE_ATTRIBUTE_TIME_MODIFIED,
        G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // A folder, or a file gone since the drag began: not a file the page can have.
    if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) continue;
    DroppedFile f;
    f.path = path.get();
    GCharPtr base(g_path_get_basename(path.get()));
    GCharPtr name(g_filename_display_name(base.get()));
    f.name = name.get();
    if (const char* content = g_file_info_get_content_type(info.get())) {
      GCharPtr mime(g_content_type_get_mime_type(content));
      // The engine's types: none for what it cannot name.
      if (mime && g_strcmp0(mime.get(), "application/octet-stream") != 0) f.type = mime.get();
    }
    f.size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
    f.modified = static_cast<double>(
                     g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED)) *
                 1000.0;
    files.push_back(std::move(f));
  }
  return files;
}

GVariant* file_entry(const DroppedFile& f, const std::string* data) {
  GVariantDict entry;
  g_variant_dict_init(&entry, nullptr);
  g_variant_dict_insert(&entry, "name", "s", f.name.c_str());
  g_variant_dict_insert(&entry, "type", "s", f.type.c_str());
  g_variant_dict_insert(&entry, "modified", "d", f.modified);
  if (data) g_variant_dict_insert(&entry, "data", "s", data->c_str());
  return g_variant_dict_end(&entry);
}

// (x, y, files) as the script's arguments; the files with their contents when given.
GVariant* arguments(const Drops& d, const std::vector<std::string>* contents) {
  const double zoom = webkit_web_view_get_zoom_level(d.view);
  // The engine passes no arrays: the files go as an object keyed by their places.
  GVariantDict files;
  g_variant_dict_init(&files, nullptr);
  for (std::size_t i = 0; i < d.files.size(); ++i)
    g_variant_dict_insert_value(&files, std::to_string(i).c_str(),
                                file_entry(d.files[i], contents ? &(*contents)[i] : nullptr));
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "x", "d", d.x / (zoom > 0 ? zoom : 1.0));
  g_variant_dict_insert(&args, "y", "d", d.y / (zoom > 0 ? zoom : 1.0));
  g_variant_dict_insert_value(&args, "files", g_variant_dict_end(&files));
  return g_variant_dict_end(&args);
}

struct Answer {
  GObjectPtr<WebKitWebView> view;
  std::uint64_t serial;
  GdkDragContext* context;  // held
  guint time;
};

bool answered_true(WebKitWebView* view, GAsyncResult* result) {
  GError* raw = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &raw);
  GErrorPtr error(raw);
  if (!value) return false;
  bool yes = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  g_object_unref(value);
  return yes;
}

Drops* drops_of(WebKitWebView* view) {
  return static_cast<Drops*>(g_object_get_qdata(G_OBJECT(view), drops_quark()));
}

void ask_page(Drops& d);

void on_over_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> a(static_cast<Answer*>(data));
  shielded([&] {
    const bool taken = answered_true(WEBKIT_WEB_VIEW(source), result);
    Drops* d = drops_of(a->view.get());
    if (d && d->serial == a->serial && d->context == a->context) {
      d->asking = false;
      // Only ever a copy: a move would have the file manager delete the user's file.
      const bool copy = gdk_drag_context_get_actions(d->context) & GDK_ACTION_COPY;
      gdk_drag_status(d->context, taken && copy ? GDK_ACTION_COPY : GdkDragAction(0), a->time);
      if (d->moved) ask_page(*d);
    }
  });
  g_object_unref(a->context);
}

void ask_page(Drops& d) {
  if (d.asking) return;
  d.moved = false;
  d.asking = true;
  auto* a = new Answer{GObjectPtr<WebKitWebView>::retain(d.view), d.serial,
                       GDK_DRAG_CONTEXT(g_object_ref(d.context)), d.time};
  webkit_web_view_call_async_javascript_function(
      d.view, "return globalThis.casementDrops?.over(x, y, Object.values(files)) ?? false;", -1,
      arguments(d, nullptr), kDropsWorld, nullptr, nullptr, on_over_answer, a);
}

void on_drop_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> a(static_cast<Answer*>(data));
  shielded([&] {
    const bool taken = answered_true(WEBKIT_WEB_VIEW(source), result);
    gtk_drag_finish(a->context, taken, FALSE, a->time);
  });
  g_object_unref(a->context);
}

void say(WebKitWebView* view, const std::string& text) {
  ViewFrame* frame = frame_of(view);
  if (!frame) return;
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* b, gint, gpointer) {
                     GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(b));
                     gtk_widget_destroy(GTK_WIDGET(b));
                     if (!column) return;
                     GList* left = gtk_container_get_children(GTK_CONTAINER(column));
                     gtk_widget_set_visible(column, left != nullptr);
                     g_list_free(left);
                   }),
                   nullptr);
  gtk_box_pack_end(frame->notices, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_show(GTK_WIDGET(frame->notices));
}

// The drop itself: the files read now, as they are when the user lets go.
void drop(Drops& d) {
  std::vector<std::string> contents;
  std::vector<std::string> unreadable;
  std::uint64_t total = 0;
  for (const DroppedFile& f : d.files) total += f.size;
  if (total > kMostBytes) {
    say(d.view, "The files were not dropped: together they are larger than " +
                    std::to_string(kMostBytes / (1024 * 1024)) + " MB.");
    gtk_drag_finish(d.context, FALSE, FALSE, d.time);
    forget(d);
    return;
  }
  std::vector<DroppedFile> readable;
  for (DroppedFile& f : d.files) {
    gchar* bytes = nullptr;
    gsize length = 0;
    GError* raw = nullptr;
    if (!g_file_get_contents(f.path.c_str(), &bytes, &length, &raw)) {
      GErrorPtr error(raw);
      unreadable.push_back(f.name + " (" + (error ? error->message : "cannot be read") + ")");
      continue;
    }
    GCharPtr held(bytes);
    GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes), length));
    contents.emplace_back(encoded.get());
    f.size = length;
    readable.push_back(std::move(f));
  }
  d.files = std::move(readable);
  if (!unreadable.empty()) {
    std::string text = "Not dropped, as it could not be read: ";
    for (std::size_t i = 0; i < unreadable.size(); ++i) text += (i ? ", " : "") + unreadable[i];
    say(d.view, text);
  }
  if (d.files.empty()) {
    gtk_drag_finish(d.context, FALSE, FALSE, d.time);
    webkit_web_view_call_async_javascript_function(d.view, "globalThis.casementDrops?.leave();", -1,
                                                   nullptr, kDropsWorld, nullptr, nullptr, nullptr,
                                                   nullptr);
    forget(d);
    return;
  }
  auto* a = new Answer{GObjectPtr<WebKitWebView>::retain(d.view), d.serial,
                       GDK_DRAG_CONTEXT(g_object_ref(d.context)), d.time};
  webkit_web_view_call_async_javascript_function(
      d.view, "return globalThis.casementDrops?.drop(x, y, Object.values(files)) ?? false;", -1,
      arguments(d, &contents), kDropsWorld, nullptr, nullptr, on_drop_answer, a);
  forget(d);
}

// A new drag: asks for its addresses before anyone sees it, to learn whose it is.
void begin(Drops& d, GtkWidget* widget, GdkDragContext* context, guint time) {
  forget(d);
  d.context = GDK_DRAG_CONTEXT(g_object_ref(context));
  GList* targets = gdk_drag_context_list_targets(context);
  // Without scripts no page can take files: the engine shows the drag as it would.
  const bool scripts = webkit_settings_get_enable_javascript(webkit_web_view_get_settings(d.view));
  if (scripts && g_list_find(targets, uri_list())) {
    d.kind = Kind::Unknown;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else {
    d.kind = Kind::Engine;
  }
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& d = *static_cast<Drops*>(data);
  if (d.forwarding) return FALSE;
  return shielded(FALSE, [&]() -> gboolean {
    if (d.context != context) begin(d, widget, context, time);
    if (d.leave_source) {  // back over the view before the leave took effect
      g_source_remove(d.leave_source);
      d.leave_source = 0;
    }
    if (d.kind == Kind::Engine) {
      gboolean handled = FALSE;
      to_engine(d, [&] { g_signal_emit_by_name(widget, "drag-motion", context, x, y, time, &handled); });
      return handled;
    }
    d.x = x;
    d.y = y;
    d.time = time;
    d.moved = true;
    if (d.kind == Kind::Files) ask_page(d);
    return TRUE;
  });
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
             guint info, guint time, gpointer data) {
  auto& d = *static_cast<Drops*>(data);
  if (d.forwarding) return;
  shielded([&] {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    if (context != d.context) return;
    if (d.kind == Kind::Engine) {
      to_engine(d, [&] {
        g_signal_emit_by_name(widget, "drag-data-received", context, x, y, selection, info, time);
      });
      return;
    }
    if (d.kind != Kind::Unknown || gtk_selection_data_get_target(selection) != uri_list()) return;
    auto files = local_files(selection);
    if (!files) {
      // Not files: the engine's, from its first motion on.
      d.kind = Kind::Engine;
      const bool dropped = d.dropped;
      gboolean handled = FALSE;
      to_engine(d, [&] {
        g_signal_emit_by_name(widget, "drag-motion", context, d.x, d.y, d.time, &handled);
        if (dropped) g_signal_emit_by_name(widget, "drag-drop", context, d.x, d.y, d.time, &handled);
      });
      return;
    }
    d.kind = Kind::Files;
    d.files = std::move(*files);
    if (d.dropped)
      drop(d);
    else if (d.moved)
      ask_page(d);
  });
}

gboolean run_leave(gpointer data) {
  auto& d = *static_cast<Drops*>(data);
  d.leave_source = 0;
  shielded([&] {
    webkit_web_view_call_async_javascript_function(d.view, "globalThis.casementDrops?.leave();", -1,
                                                   nullptr, kDropsWorld, nullptr, nullptr, nullptr,
                                                   nullptr);
    forget(d);
  });
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data) {
  auto& d = *static_cast<Drops*>(data);
  if (d.forwarding) return;
  shielded([&] {
    if (context != d.context) return;
    if (d.kind == Kind::Engine) {
      to_engine(d, [&] { g_signal_emit_by_name(widget, "drag-leave", context, time); });
      return;
    }
    // GTK says "leave" before every drop too: it takes effect unless a drop follows at once.
    if (!d.leave_source) d.leave_source = g_idle_add(run_leave, &d);
  });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& d = *static_cast<Drops*>(data);
  if (d.forwarding) return FALSE;
  return shielded(FALSE, [&]() -> gboolean {
    if (context != d.context) begin(d, widget, context, time);
    if (d.leave_source) {
      g_source_remove(d.leave_source);
      d.leave_source = 0;
    }
    if (d.kind == Kind::Engine) {
      gboolean handled = FALSE;
      to_engine(d, [&] { g_signal_emit_by_name(widget, "drag-drop", context, x, y, time, &handled); });
      return handled;
    }
    d.x = x;
    d.y = y;
    d.time = time;
    if (d.kind == Kind::Files)
      drop(d);
    else
      d.dropped = true;
    return TRUE;
  });
}

void free_drops(gpointer data) { delete static_cast<Drops*>(data); }

// A load of the top document to a file of this machine that no page made: the engine's
// own drop of a file, or of a link to one, that would put the file in the page's place.
// (A web page may not load files of this machine at all.) Only the view's own start
// address, should it be a file, is let through.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  return shielded(FALSE, [&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0) return FALSE;
    ViewFrame* frame = frame_of(view);
    if (frame && frame->desc && frame->desc->url == uri) return FALSE;
    const bool page_made = webkit_navigation_action_is_user_gesture(action) &&
                           webkit_navigation_action_get_navigation_type(action) !=
                               WEBKIT_NAVIGATION_TYPE_OTHER;
    if (page_made) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

}  // namespace

void watch_file_drops(WebKitWebView* view) {
  auto* d = new Drops;
  d->view = view;
  // The engine's own drag handlers, connected when it made the view: held back from now on.
  for (const char* name : kDragSignals) {
    const guint signal = g_signal_lookup(name, GTK_TYPE_WIDGET);
    while (gulong id = g_signal_handler_find(
               view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal, 0,
               nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view, id);
      d->engine_handlers.push_back(id);
    }
  }
  g_object_set_qdata_full(G_OBJECT(view), drops_quark(), d, free_drops);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), d);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), d);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), d);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), d);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  WebKitUserScript* script = webkit_user_script_new_for_world(
      kDropsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kDropsWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace casement::gtk
