// Pop-up windows for a page's new-window requests.
#include "gtk/popup.hpp"

#include <vector>

#include "gtk/backend.hpp"
#include "gtk/download.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {

struct Popups::Popup {
  Popups* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<GtkWindow> window;
  GObjectPtr<WebKitWebView> view;
  // The size of the opener's window: what a request that names no size gets.
  int default_width = 1024;
  int default_height = 768;
  bool committed = false;  // a page of its own has arrived

  ~Popup() {
    if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
    if (window) g_signal_handlers_disconnect_by_data(window.get(), this);
  }
};

namespace {

using Popup = Popups::Popup;

// The engine's smallest window for a page's request.
constexpr int kSmallestSize = 100;

// The pop-up follows its page's title; the shell's own windows never do.
void retitle(Popup& p) {
  const char* title = webkit_web_view_get_title(p.view.get());
  const char* uri = webkit_web_view_get_uri(p.view.get());
  gtk_window_set_title(p.window.get(), title && *title ? title : uri ? uri : "");
}

void on_title(GObject*, GParamSpec*, gpointer data) {
  shielded([&] { retitle(*static_cast<Popup*>(data)); });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Popup*>(data)->committed = true;
}

void on_close(WebKitWebView*, gpointer data) {
  // The page closed its window (window.close()).
  shielded([&] { gtk_widget_destroy(GTK_WIDGET(static_cast<Popup*>(data)->window.get())); });
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto& p = *static_cast<Popup*>(data);
  return shielded(FALSE, [&]() -> gboolean {
    GtkWindow* window = GTK_WINDOW(widget);
    WebKitWebView* view = p.view.get();
    // The page sees each key first, as in the shell's windows (GtkPlatform::key_pressed);
    // only what it leaves unhandled comes back here.
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_widget_has_focus(GTK_WIDGET(view)) && run_editing_key(view, event)) return TRUE;
    if (browser_key(view, event)) return TRUE;
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
  });
}

}  // namespace

Popups::Popups(GtkPlatform& platform) : platform_(platform) {}

Popups::~Popups() { close_all(); }

GtkWidget* Popups::open(WebKitWebView* opener, WebKitNavigationAction*) {
  ViewFrame* parent = frame_of(opener);
  if (!parent) return nullptr;
  // Related to the opener (its profile, web process and window.opener), with a user
  // content manager of its own so that what its pages send is attributed to it.
  auto content = platform_.make_content_manager(*parent->desc);
  auto view = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                   content.get(), "settings", webkit_web_view_get_settings(opener),
                   "website-policies", webkit_web_view_get_website_policies(opener), nullptr)));
  if (!view) return nullptr;

  auto p = std::make_unique<Popup>();
  p->owner = this;
  p->id = next_id_++;
  p->view = std::move(view);
  p->window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = p->window.get();
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(opener));
  if (GTK_IS_WINDOW(top)) {
    gtk_window_get_size(GTK_WINDOW(top), &p->default_width, &p->default_height);
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(top))) gtk_window_set_icon(window, icon);
  }
  gtk_container_add(GTK_CONTAINER(window),
                    frame_view(platform_, p->view.get(), parent->desc, true));
  gtk_widget_show(GTK_WIDGET(p->view.get()));

  Popup* raw = p.get();
  WebKitWebView* v = raw->view.get();
  g_signal_connect(v, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* popup = static_cast<Popup*>(data);
                     shielded([&] { popup->owner->shown(*popup); });
                   }),
                   raw);
  g_signal_connect(v, "close", G_CALLBACK(on_close), raw);
  g_signal_connect(v, "notify::title", G_CALLBACK(on_title), raw);
  g_signal_connect(v, "notify::uri", G_CALLBACK(on_title), raw);
  g_signal_connect(v, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* popup = static_cast<Popup*>(data);
                     shielded([&] { popup->owner->gone(popup->id); });
                   }),
                   raw);
  popups_.emplace(raw->id, std::move(p));
  return GTK_WIDGET(v);
}

void Popups::shown(Popup& p) {
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(p.view.get()),
                                        &geometry);
  // The size is the page's area, which fills the window. The engine measures a window
  // that is not on screen yet as empty and reports its smallest size, 100, for a size the
  // request did not name.
  auto named = [](int size, int fallback) { return size > kSmallestSize ? size : fallback; };
  gtk_window_set_default_size(p.window.get(), named(geometry.width, p.default_width),
                              named(geometry.height, p.default_height));
  // Without a position of its own the window manager places it.
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(p.window.get(), geometry.x, geometry.y);
  retitle(p);
  gtk_widget_grab_focus(GTK_WIDGET(p.view.get()));
  gtk_window_present(p.window.get());
}

bool Popups::close_if_blank(WebKitWebView* view) {
  for (auto& [id, p] : popups_) {
    if (p->view.get() != view) continue;
    if (p->committed) return false;
    platform_.post([this, id = id] {
      auto it = popups_.find(id);
      if (it != popups_.end()) gtk_widget_destroy(GTK_WIDGET(it->second->window.get()));
    });
    return true;
  }
  return false;
}

std::uint64_t Popups::id_of(WebKitWebView* view) const {
  for (const auto& [id, p] : popups_)
    if (p->view.get() == view) return id;
  return 0;
}

void Popups::close_all() {
  std::vector<GObjectPtr<GtkWindow>> windows;
  for (auto& [_, p] : popups_) windows.push_back(GObjectPtr<GtkWindow>::retain(p->window.get()));
  for (auto& window : windows) gtk_widget_destroy(GTK_WIDGET(window.get()));
  popups_.clear();
}

void Popups::gone(std::uint64_t id) {
  auto it = popups_.find(id);
  if (it == popups_.end()) return;
  std::unique_ptr<Popup> popup = std::move(it->second);
  popups_.erase(it);
  // Notices of downloads that began here stay in sight.
  platform_.downloads().rehome(popup->view.get(), platform_.main_view());
}

}  // namespace casement::gtk
