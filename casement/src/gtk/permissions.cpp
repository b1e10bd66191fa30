// Permission prompts over the page, and the kept answers they give.
#include "gtk/permissions.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "gtk/notifications.hpp"
#include "gtk/site_choices.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace {

namespace kind = permission_kind;
using Answer = SiteChoices::Answer;
using Kinds = std::vector<std::string_view>;

// A page that floods the view with requests of new kinds gets refusals past this many
// prompts on screen.
constexpr std::size_t kMostPrompts = 4;

// Button response ids for the info bar: kAllow is 1, so kBlock is 2 and kDismiss 3, and
// on_response tells the three apart by these numbers.
enum Response : int { kAllow = 1, kBlock, kDismiss };

// What a prompt says a site wants, for the kinds it asks together.
struct Wording {
  Kinds kinds;
  const char* text;
};
// Matched by exact equality of the kinds list, so order counts: a request for both camera and
// microphone comes from kinds_of as {camera, microphone} and finds the second entry, not the two
// single ones.
const std::array<Wording, 6> kWordings{{
    {{kind::kGeolocation}, "Know your location"},
    {{kind::kCamera, kind::kMicrophone}, "Use your camera and microphone"},
    {{kind::kCamera}, "Use your camera"},
    {{kind::kMicrophone}, "Use your microphone"},
    {{kind::kClipboardRead}, "See text and images copied to the clipboard"},
    {{kind::kNotifications}, "Show notifications"},
}};

// Linear search over the six entries; any list no entry equals, such as {microphone, camera}, gets
// the general fallback text.
const char* wording(const Kinds& kinds) {
  for (const Wording& w : kWordings)
    if (w.kinds == kinds) return w.text;
  return "Use a feature of this computer";
}

// The kinds a request needs, in the wording's order; nothing for a request no prompt of
// ours asks (the engine's own answer stands for it).
std::optional<Kinds> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Kinds{kind::kGeolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return Kinds{kind::kClipboardRead};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return Kinds{kind::kNotifications};
  // Video is checked before audio, so a request for both yields {camera, microphone} in the
  // wording's order; a request for neither, as for the screen alone, yields an empty list that
  // on_permission_request refuses.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    Kinds kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(kind::kCamera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(kind::kMicrophone);
    return kinds;
  }
  return std::nullopt;
}

// A request held with its own reference until answered, with every kind it needs; that can be more
// than its prompt asks when some kinds already have a kept Allow.
struct Pending {
  GObjectPtr<WebKitPermissionRequest> request;
  Kinds needs;
};

struct ViewPrompts;

// One bar per origin and set of open kinds, owned by its ViewPrompts list; removing it from the
// list ends it, and so refuses whatever requests are still in pending.
struct Prompt {
  ViewPrompts* owner = nullptr;
  std::string origin;
  Kinds kinds;  // the undecided kinds it asks about
  std::vector<Pending> pending;
  GObjectPtr<GtkWidget> bar;

  // The handler that has this Prompt as its data is disconnected before the bar is destroyed, so
  // no response can reach a Prompt that is being freed; bar is null when show_prompt found no
  // frame.
  ~Prompt() {
    // A request nobody answered is refused; nothing is kept for it.
    for (Pending& p : pending) webkit_permission_request_deny(p.request.get());
    if (!bar) return;
    g_signal_handlers_disconnect_by_data(bar.get(), this);
    gtk_widget_destroy(bar.get());
  }
};

// Per-view state hung on the view as qdata; column is the box every bar of the view is packed
// into.
struct ViewPrompts {
  WebKitWebView* view = nullptr;
  GObjectPtr<GtkWidget> column;  // floats over the top of the page
  std::list<std::unique_ptr<Prompt>> prompts;

  // Prompts go first, refusing their requests and destroying their bars, and only then the column
  // that holds those bars.
  ~ViewPrompts() {
    prompts.clear();
    if (column) gtk_widget_destroy(column.get());
  }
};

GQuark prompts_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-permission-prompts");
  return quark;
}

// Made on first need and freed with the view through the qdata destroy notify; on_load_changed
// reads the qdata itself so that a page load makes none.
ViewPrompts& prompts_of(WebKitWebView* view) {
  auto* prompts = static_cast<ViewPrompts*>(g_object_get_qdata(G_OBJECT(view), prompts_quark()));
  if (!prompts) {
    prompts = new ViewPrompts();
    prompts->view = view;
    g_object_set_qdata_full(G_OBJECT(view), prompts_quark(), prompts,
                            [](gpointer p) { delete static_cast<ViewPrompts*>(p); });
  }
  return *prompts;
}

SiteChoices& choices_of(WebKitWebView* view) {
  return site_choices(webkit_web_view_get_context(view));
}

// The column shows only while some prompt exists; with no_show_all set, a show_all on its parents
// does not show it.
void update_column(ViewPrompts& v) {
  if (v.column) gtk_widget_set_visible(v.column.get(), !v.prompts.empty());
}

void answer(WebKitWebView* view, const std::string& origin, Pending pending);

// Every prompt of the view whose question an answer has settled goes; its requests get
// what the kept answers now say (or a prompt of their own for what is still open).
void settle(ViewPrompts& v, const std::string& origin) {
  SiteChoices& choices = choices_of(v.view);
  std::vector<Pending> again;
  for (auto it = v.prompts.begin(); it != v.prompts.end();) {
    Prompt& p = **it;
    bool settled = p.origin == origin &&
                   std::any_of(p.kinds.begin(), p.kinds.end(), [&](std::string_view k) {
                     return choices.permission(origin, k) != Answer::Ask;
                   });
    if (!settled) {
      ++it;
      continue;
    }
    // Moved out and cleared so the prompt's destructor refuses none of them.
    for (Pending& pending : p.pending) again.push_back(std::move(pending));
    p.pending.clear();
    it = v.prompts.erase(it);
  }
  update_column(v);
  // Only after all erasing, so that answer, which may add prompts to v.prompts, never runs while
  // the list is being walked, and the settled prompts no longer count against kMostPrompts.
  for (Pending& pending : again) answer(v.view, origin, std::move(pending));
}

void on_response(GtkInfoBar*, gint response, gpointer data) {
  auto* p = static_cast<Prompt*>(data);
  shielded([&] {
    ViewPrompts& v = *p->owner;
    // A copy: settle erases the Prompt, and a reference to its origin would dangle while settle
    // still uses it.
    const std::string origin = p->origin;
    if (response == kAllow || response == kBlock) {
      SiteChoices& choices = choices_of(v.view);
      // The kept answer is written for each kind the prompt asks, so the prompt itself is settled
      // and its own requests are allowed or refused through answer.
      for (std::string_view k : p->kinds) choices.set_permission(origin, k, response == kAllow);
      settle(v, origin);
      return;
    }
    // Closed: this request is refused, and the next one is asked again.
    v.prompts.remove_if([&](const std::unique_ptr<Prompt>& q) { return q.get() == p; });
    update_column(v);
  });
}

// Plain text with Pango attributes for bold, so an origin is never parsed as markup; at most 48
// characters wide, cut in the middle.
GtkWidget* label(const std::string& text, bool bold) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 48);
  if (bold) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(l), attributes);
    pango_attr_list_unref(attributes);
  }
  return l;
}

// With no frame the prompt stays listed without a bar: it still counts against kMostPrompts, and
// its destructor skips the bar.
void show_prompt(ViewPrompts& v, Prompt& p) {
  ViewFrame* frame = frame_of(v.view);
  if (!frame) return;
  // The column is made once per view and floats over the frame's overlay; v.column keeps its own
  // reference.
  if (!v.column) {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_START);
    gtk_widget_set_margin_top(column, 12);
    gtk_widget_set_no_show_all(column, TRUE);
    gtk_overlay_add_overlay(frame->overlay, column);
    v.column = GObjectPtr<GtkWidget>::retain(column);
  }
  p.bar = GObjectPtr<GtkWidget>::retain(gtk_info_bar_new());
  GtkWidget* bar = p.bar.get();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  gtk_widget_set_size_request(bar, 460, -1);
  const std::string what = wording(p.kinds);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(texts), label(p.origin + " wants to", true), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), label(what, false), FALSE, FALSE, 0);
  gtk_widget_show_all(texts);
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), texts, TRUE,
                     TRUE, 0);
  // Block is added before Allow, so the buttons appear in that order.
  for (auto [text, response] : {std::pair{"Block", kBlock}, std::pair{"Allow", kAllow}}) {
    GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(bar), text, response);
    // A click leaves the keyboard focus in the page.
    gtk_widget_set_focus_on_click(button, FALSE);
  }
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, "Close");
  atk_object_set_name(gtk_widget_get_accessible(close), "Close");
  gtk_widget_set_focus_on_click(close, FALSE);
  gtk_widget_show(close);
  // The close button answers through the same response signal, with kDismiss.
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), close, kDismiss);
  AtkObject* accessible = gtk_widget_get_accessible(bar);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, ("Permission request: " + p.origin).c_str());
  // The wording with its first letter lowered, e.g. "Use your camera" becomes "use your camera";
  // each wording is non-empty, so index 0 exists.
  std::string sentence = what;
  sentence[0] = g_ascii_tolower(sentence[0]);
  atk_object_set_description(accessible, (p.origin + " wants to " + sentence).c_str());
  // The data is the Prompt, which the destructor's disconnect by data matches.
  g_signal_connect(bar, "response", G_CALLBACK(on_response), &p);
  gtk_box_pack_start(GTK_BOX(v.column.get()), bar, FALSE, FALSE, 0);
  gtk_widget_show(bar);
  update_column(v);
}

// Any kind with a kept Block refuses the whole request at once; if every kind is allowed, the
// request is allowed; otherwise the kinds still at Ask form the question. Example: needs {camera,
// microphone} with camera allowed gives open {microphone}.
void answer(WebKitWebView* view, const std::string& origin, Pending pending) {
  SiteChoices& choices = choices_of(view);
  Kinds open;
  for (std::string_view k : pending.needs) {
    Answer a = choices.permission(origin, k);
    if (a == Answer::Block) {
      webkit_permission_request_deny(pending.request.get());
      return;
    }
    if (a == Answer::Ask) open.push_back(k);
  }
  if (open.empty()) {
    webkit_permission_request_allow(pending.request.get());
    return;
  }
  ViewPrompts& v = prompts_of(view);
  // The same question again (a page asking twice, several frames) waits for the same answer.
  for (auto& p : v.prompts) {
    if (p->origin == origin && p->kinds == open) {
      p->pending.push_back(std::move(pending));
      return;
    }
  }
  // A fifth different question is refused at once, and nothing is kept for it.
  if (v.prompts.size() >= kMostPrompts) {
    webkit_permission_request_deny(pending.request.get());
    return;
  }
  auto p = std::make_unique<Prompt>();
  p->owner = &v;
  p->origin = origin;
  p->kinds = std::move(open);
  p->pending.push_back(std::move(pending));
  // A reference taken before the move; std::list nodes keep their addresses, so it stays valid.
  Prompt& shown = *p;
  v.prompts.push_back(std::move(p));
  show_prompt(v, shown);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  return shielded(FALSE, [&]() -> gboolean {
    std::optional<std::string> origin = page_origin(view);
    // Never prompts: allowed only when the origin has a kept Allow for camera or microphone; with
    // no origin it is refused.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      // The names of the cameras and microphones, for an origin that may use one of them.
      bool allowed = origin && (choices_of(view).permission(*origin, kind::kCamera) == Answer::Allow ||
                                choices_of(view).permission(*origin, kind::kMicrophone) == Answer::Allow);
      allowed ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      return TRUE;
    }
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
        webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      // Sharing the screen is not offered.
      webkit_permission_request_deny(request);
      return TRUE;
    }
    std::optional<Kinds> needs = kinds_of(request);
    // FALSE leaves kinds no prompt asks to the engine's own handling.
    if (!needs) return FALSE;
    // A page without an origin of its own (about:blank, data:) has nothing to be asked for.
    if (!origin || needs->empty()) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    // The request is retained so it outlives this signal emission until answered.
    answer(view, *origin, Pending{GObjectPtr<WebKitPermissionRequest>::retain(request), *needs});
    return TRUE;
  });
}

// navigator.permissions.query() and the engine's own look before it asks: the kept answer.
gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer) {
  return shielded(FALSE, [&]() -> gboolean {
    const char* name = webkit_permission_state_query_get_name(query);
    std::optional<std::string_view> known;
    // Only the five kept kinds are answered; any other name, or none, is left to the engine by
    // returning FALSE.
    for (std::string_view k : {kind::kGeolocation, kind::kCamera, kind::kMicrophone,
                               kind::kClipboardRead, kind::kNotifications})
      if (name && k == name) known = k;
    if (!known) return FALSE;
    WebKitSecurityOrigin* o = webkit_permission_state_query_get_security_origin(query);
    GCharPtr text(o ? webkit_security_origin_to_string(o) : nullptr);
    // The query's own security origin, normalised by web_origin; none, or one that does not parse,
    // reads as denied, and an undecided kind as prompt.
    std::optional<std::string> origin = web_origin(text.get());
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_PROMPT;
    if (!origin) {
      state = WEBKIT_PERMISSION_STATE_DENIED;
    } else {
      switch (choices_of(view).permission(*origin, *known)) {
        case Answer::Allow: state = WEBKIT_PERMISSION_STATE_GRANTED; break;
        case Answer::Block: state = WEBKIT_PERMISSION_STATE_DENIED; break;
        case Answer::Ask: break;
      }
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
  });
}

// A new page: the prompts the last one raised go unanswered.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Only a committed load means a new document; clearing the prompts refuses every request they
  // held.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  shielded([&] {
    auto* v = static_cast<ViewPrompts*>(g_object_get_qdata(G_OBJECT(view), prompts_quark()));
    if (!v) return;
    v->prompts.clear();
    update_column(*v);
  });
}

// Builds two lists of security origins from the kept notification answers; an origin that fails to
// parse as a URI is left out, and each list and its origins are released after the call.
void on_initialize_notifications(WebKitWebContext* context, gpointer) {
  shielded([&] {
    SiteChoices& choices = site_choices(context);
    auto origins = [&](Answer a) {
      GList* list = nullptr;
      for (const std::string& o : choices.origins(kind::kNotifications, a))
        if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(o.c_str()))
          list = g_list_prepend(list, origin);
      return list;
    };
    GList* allowed = origins(Answer::Allow);
    GList* denied = origins(Answer::Block);
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  });
}

}  // namespace

// Connects the request, query and load handlers; the per-view prompt state is made only when a
// first prompt is needed.
void watch_permissions(WebKitWebView* view) {
  track_page_origin(view);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  watch_notifications(view);
}

void watch_notification_permissions(WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notifications), nullptr);
}

}  // namespace casement::gtk
