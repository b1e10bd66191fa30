// Menus: the menu bar above the web view, context menus, accelerators, and the key
// combinations that predefined items send to the focused page.
#include <array>
#include <cctype>

#include "gtk/backend.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace {

struct ItemSlot {
  GtkPlatform* platform;
  WindowId window;
  MenuId item;
  bool sends_own_key;  // the item's whole work is its key combination reaching the page
  bool enabled;
};

struct WindowSlot {
  GtkPlatform* platform;
  WindowId id;
};

struct MenuSlot {
  GtkPlatform* platform;
  WindowId window;
};

struct NamedKey {
  std::string_view name;
  guint keyval;
};

constexpr std::array<NamedKey, 21> kNamedKeys{{
    {"SPACE", GDK_KEY_space},
    {"TAB", GDK_KEY_Tab},
    {"ENTER", GDK_KEY_Return},
    {"ESCAPE", GDK_KEY_Escape},
    {"BACKSPACE", GDK_KEY_BackSpace},
    {"DELETE", GDK_KEY_Delete},
    {"INSERT", GDK_KEY_Insert},
    {"HOME", GDK_KEY_Home},
    {"END", GDK_KEY_End},
    {"PAGEUP", GDK_KEY_Page_Up},
    {"PAGEDOWN", GDK_KEY_Page_Down},
    {"UP", GDK_KEY_Up},
    {"DOWN", GDK_KEY_Down},
    {"LEFT", GDK_KEY_Left},
    {"RIGHT", GDK_KEY_Right},
    {"+", GDK_KEY_plus},
    {"-", GDK_KEY_minus},
    {"=", GDK_KEY_equal},
    {",", GDK_KEY_comma},
    {".", GDK_KEY_period},
    {"/", GDK_KEY_slash},
}};

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* s = static_cast<ItemSlot*>(data);
  return shielded(FALSE, [&]() -> gboolean {
    if (!s->enabled) return FALSE;
    // An accelerator only fires for a key the focused widget left unhandled (see
    // key_pressed). For an edit command that key reaching the page was the whole
    // work; sending it again could only repeat it or go round in a loop.
    if (!s->sends_own_key) s->platform->menu_item_activated(s->window, s->item);
    return TRUE;
  });
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* s = static_cast<ItemSlot*>(data);
  shielded([&] { s->platform->menu_item_activated(s->window, s->item); });
}

struct MenuBuild {
  GtkPlatform* platform;
  WindowId window;
  GtkAccelGroup* accelerators;  // null: accelerators are shown, not registered
};

GtkWidget* build_item(const platform::NativeMenuItem& item, const MenuBuild& b);

void fill(GtkMenuShell* shell, const std::vector<platform::NativeMenuItem>& items,
          const MenuBuild& b) {
  for (const auto& item : items) gtk_menu_shell_append(shell, build_item(item, b));
}

GtkWidget* icon_item(const platform::NativeMenuItem& item, const std::string& text,
                     GtkWidget** label) {
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  const Icon& icon = *item.icon;
  const std::size_t stride = std::size_t{icon.width} * 4;
  if (icon.width && icon.height && icon.rgba.size() == stride * icon.height) {
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto full = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(stride)));
    int size = 16, ignored = 0;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, &ignored);
    auto scaled = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
  }
  *label = gtk_accel_label_new(nullptr);
  gtk_label_set_text_with_mnemonic(GTK_LABEL(*label), text.c_str());
  gtk_label_set_mnemonic_widget(GTK_LABEL(*label), widget);
  gtk_label_set_xalign(GTK_LABEL(*label), 0.0f);
  gtk_box_pack_start(GTK_BOX(box), *label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

GtkWidget* build_item(const platform::NativeMenuItem& item, const MenuBuild& b) {
  using Kind = platform::NativeItemKind;
  if (item.kind == Kind::Separator) return gtk_separator_menu_item_new();
  const std::string text = gtk_mnemonic_text(item.text);
  GtkWidget* label = nullptr;
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case Kind::Check:
      widget = gtk_check_menu_item_new_with_mnemonic(text.c_str());
      // Before the handler is connected: setting the state emits "activate".
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case Kind::Icon:
      widget =
          item.icon ? icon_item(item, text, &label) : gtk_menu_item_new_with_mnemonic(text.c_str());
      break;
    default:
      widget = gtk_menu_item_new_with_mnemonic(text.c_str());
      break;
  }
  if (!label) label = gtk_bin_get_child(GTK_BIN(widget));
  gtk_widget_set_sensitive(widget, item.enabled);

  if (item.kind == Kind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    fill(GTK_MENU_SHELL(submenu), item.children, b);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    return widget;
  }

  auto make_slot = [&] {
    return std::make_unique<ItemSlot>(
        ItemSlot{b.platform, b.window, item.id, item.keystroke != 0, item.enabled});
  };
  if (item.accelerator) {
    if (auto acc = gtk_accelerator(*item.accelerator)) {
      if (GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), acc->keyval, acc->modifiers);
      if (b.accelerators)
        gtk_accel_group_connect(b.accelerators, acc->keyval, acc->modifiers, GTK_ACCEL_VISIBLE,
                                owned_closure(G_CALLBACK(on_accelerator), make_slot()));
    }
  }
  connect_owned(widget, "activate", G_CALLBACK(on_item_activate), make_slot());
  return widget;
}

void on_popup_deactivate(GtkMenuShell* shell, gpointer data) {
  auto* s = static_cast<MenuSlot*>(data);
  shielded([&] { s->platform->popup_closed(s->window, GTK_MENU(shell)); });
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* s = static_cast<WindowSlot*>(data);
  return shielded(FALSE, [&]() -> gboolean { return s->platform->key_pressed(s->id, event); });
}

}  // namespace

// WebKitGTK binds no key to undo and redo, so Ctrl+Z and Ctrl+Y (or Ctrl+Shift+Z) that
// the page left unhandled run the engine's own commands: typed or sent by the menu, they
// undo and redo in the page like the other edit keys.
bool run_editing_key(WebKitWebView* view, const GdkEventKey* event) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const char* command = nullptr;
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_y) command = WEBKIT_EDITING_COMMAND_REDO;
  if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z)
    command = WEBKIT_EDITING_COMMAND_REDO;
  if (!command) return false;
  webkit_web_view_execute_editing_command(view, command);
  return true;
}

namespace {

// A key event as the keyboard would have produced it, addressed to `target`.
void send_key(GdkWindow* target, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gdk_window_get_display(target);
  CPtr<GdkEvent, gdk_event_free> event(gdk_event_new(type));
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  event->key.is_modifier = keyval == GDK_KEY_Control_L;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) {
      gdk_event_set_device(event.get(), keyboard);
      gdk_event_set_source_device(event.get(), keyboard);
    }
  }
  gtk_main_do_event(event.get());
}

}  // namespace

std::string gtk_mnemonic_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      }
      // A lone "&" at the end marks nothing and is dropped.
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<GtkAccelerator> gtk_accelerator(const platform::Accelerator& a) {
  GtkAccelerator out;
  int mods = (a.ctrl ? GDK_CONTROL_MASK : 0) | (a.shift ? GDK_SHIFT_MASK : 0) |
             (a.alt ? GDK_MOD1_MASK : 0) | (a.super ? GDK_SUPER_MASK : 0);
  out.modifiers = GdkModifierType(mods);
  const std::string& key = a.key;
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    // GTK matches accelerators on the lower-case key value.
    out.keyval = gdk_unicode_to_keyval(
        static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
    return out;
  }
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 35) {
      out.keyval = GDK_KEY_F1 + static_cast<guint>(n - 1);
      return out;
    }
  }
  for (const auto& named : kNamedKeys) {
    if (named.name == key) {
      out.keyval = named.keyval;
      return out;
    }
  }
  return std::nullopt;
}

void GtkPlatform::connect_key_handler(NativeWindow& w) {
  // Connected again after every new menu bar: GtkMenuBar hooks the window's key
  // presses for its F10 key, and that hook has to run before ours, which ends the
  // emission.
  if (w.key_handler) g_signal_handler_disconnect(w.window.get(), w.key_handler);
  w.key_handler = connect_owned(w.window.get(), "key-press-event", G_CALLBACK(on_key_press),
                                std::make_unique<WindowSlot>(WindowSlot{this, w.id}));
}

bool GtkPlatform::key_pressed(WindowId id, GdkEventKey* event) {
  NativeWindow* w = find(id);
  if (!w) return false;
  GtkWindow* window = w->window.get();
  // GTK's own order is accelerators first, then the focused widget. The web view
  // answers a key at once and hands back only what the page left unhandled, so the
  // focused widget goes first here: a typed Ctrl+C copies once in the page, and a menu
  // accelerator fires only for keys that come back.
  if (gtk_window_propagate_key_event(window, event)) return true;
  if (w->webview && gtk_widget_has_focus(GTK_WIDGET(w->webview.get())) &&
      run_editing_key(w->webview.get(), event))
    return true;
  if (gtk_window_activate_key(window, event)) return true;
  if (w->zoom_hotkeys && w->webview && (event->state & GDK_CONTROL_MASK)) {
    WebKitWebView* view = w->webview.get();
    double level = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(view, level * 1.1);
        return true;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(view, level / 1.1);
        return true;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(view, 1.0);
        return true;
      default:
        break;
    }
  }
  // Reload, back, forward and print, for keys that neither the page nor a menu took.
  if (w->webview && browser_key(w->webview.get(), event)) return true;
  // The window's own key bindings, the last step of GtkWindow's handler. The emission
  // ends here either way: letting GtkWindow's handler run as well would hand the key
  // to the web view a second time.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return true;
}

void GtkPlatform::set_menu(WindowId id, const platform::NativeMenu* menu) {
  NativeWindow* w = find(id);
  if (!w) return;
  GtkWindow* window = w->window.get();
  const int old_height = w->menu_bar ? gtk_widget_get_allocated_height(w->menu_bar.get()) : 0;
  if (w->menu_bar) {
    gtk_widget_destroy(w->menu_bar.get());
    w->menu_bar.reset();
  }
  if (w->accelerators) {
    gtk_window_remove_accel_group(window, w->accelerators.get());
    w->accelerators.reset();
  }
  if (menu) {
    w->accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window, w->accelerators.get());
    w->menu_bar = GObjectPtr<GtkWidget>::retain(gtk_menu_bar_new());
    fill(GTK_MENU_SHELL(w->menu_bar.get()), menu->items,
         MenuBuild{this, id, w->accelerators.get()});
    gtk_box_pack_start(w->layout.get(), w->menu_bar.get(), FALSE, FALSE, 0);
    gtk_box_reorder_child(w->layout.get(), w->menu_bar.get(), 0);
    gtk_widget_show_all(w->menu_bar.get());
  }
  connect_key_handler(*w);
  apply_max_size(*w);

  // A window on screen keeps its content size: it grows or shrinks by the bar.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const int new_height = menu_bar_height(*w);
  if (w->presented && native && new_height != old_height &&
      !(gdk_window_get_state(native) &
        (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_resize(window, width, std::max(1, height - old_height + new_height));
  }
}

Result<void> GtkPlatform::popup_menu(WindowId id, const platform::NativeMenu& menu,
                                     std::optional<platform::PhysicalPosition> at) {
  NativeWindow* w = find(id);
  if (!w) return Error{"the window is gone"};
  GtkWidget* window = GTK_WIDGET(w->window.get());
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !gtk_widget_get_mapped(window)) return Error{"the window is not on screen"};
  if (w->popup) gtk_menu_popdown(w->popup.get());

  auto popup = GObjectPtr<GtkMenu>::retain(GTK_MENU(gtk_menu_new()));
  fill(GTK_MENU_SHELL(popup.get()), menu.items, MenuBuild{this, id, nullptr});
  gtk_menu_attach_to_widget(popup.get(), window, nullptr);
  gtk_widget_show_all(GTK_WIDGET(popup.get()));
  connect_owned(popup.get(), "deactivate", G_CALLBACK(on_popup_deactivate),
                std::make_unique<MenuSlot>(MenuSlot{this, id}));

  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  const int scale = gtk_widget_get_scale_factor(window);
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else if (pointer) {
    gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
  }
  // GTK takes its seat and time from a triggering event; a call from the page has none
  // of its own, so the menu gets a press at the spot where it opens.
  CPtr<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
  trigger->button.window = GDK_WINDOW(g_object_ref(native));
  trigger->button.time = gtk_get_current_event_time();
  trigger->button.button = 3;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  if (pointer) gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(popup.get(), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
  w->popup = std::move(popup);
  return {};
}

void GtkPlatform::popup_closed(WindowId id, GtkMenu* menu) {
  // GTK closes the menu before it activates the chosen item, so the menu goes later.
  post([this, id, menu] {
    NativeWindow* w = find(id);
    if (!w || w->popup.get() != menu) return;
    gtk_widget_destroy(GTK_WIDGET(menu));
    w->popup.reset();
  });
}

void GtkPlatform::menu_item_activated(WindowId window, MenuId item) {
  // After the menu has closed and the window has the keyboard focus back: the page that
  // gets the item's key combination must be the focused one again.
  when_focused(window, [this, window, item] {
    if (host_ && find(window)) host_->on_menu_item_chosen(window, item);
  });
}

void GtkPlatform::send_key_combo(WindowId window, char letter) {
  NativeWindow* w = find(window);
  if (!w || !std::isalpha(static_cast<unsigned char>(letter))) return;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(w->window.get()));
  if (!target) return;
  // Addressed to the top-level window, the keys take the way typed keys take: the
  // window hands them to its focused widget.
  guint key =
      gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(letter))));
  send_key(target, GDK_KEY_PRESS, GDK_KEY_Control_L, GdkModifierType(0));
  send_key(target, GDK_KEY_PRESS, key, GDK_CONTROL_MASK);
  send_key(target, GDK_KEY_RELEASE, key, GDK_CONTROL_MASK);
  send_key(target, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
}

}  // namespace casement::gtk
