#include "core/menus.hpp"

namespace casement::detail {

std::optional<MenuId> Menus::set_app_menu(MenuId menu) {
  std::optional<MenuId> previous = app_menu_;
  if (previous) {
    for (auto& w : windows_.records()) {
      if (w.menu == WindowMenu::App) {
        platform_.set_menu(w.id, nullptr);
        w.menu = WindowMenu::None;
      }
    }
  }
  app_menu_ = menu;
  platform::NativeMenu snapshot = model_.snapshot(menu);
  for (auto& w : windows_.records()) {
    if (w.menu == WindowMenu::App || w.menu == WindowMenu::None) {
      platform_.set_menu(w.id, &snapshot);
      w.menu = WindowMenu::App;
    }
  }
  return previous;
}

std::optional<MenuId> Menus::set_window_menu(const WindowRecord& target, MenuId menu) {
  WindowRecord* window = windows_.by_id(target.id);
  if (!window) return std::nullopt;
  std::optional<MenuId> previous;
  if (window->menu == WindowMenu::Own) previous = window->own_menu;
  platform::NativeMenu snapshot = model_.snapshot(menu);
  platform_.set_menu(window->id, &snapshot);
  window->menu = WindowMenu::Own;
  window->own_menu = menu;
  return previous;
}

void Menus::refresh(MenuId changed) {
  for (const auto& w : windows_.all()) {
    std::optional<MenuId> shown;
    if (w.menu == WindowMenu::App) shown = app_menu_;
    if (w.menu == WindowMenu::Own) shown = w.own_menu;
    if (shown && model_.contains(*shown, changed)) {
      platform::NativeMenu snapshot = model_.snapshot(*shown);
      platform_.set_menu(w.id, &snapshot);
    }
  }
}

Result<void> Menus::popup(const WindowRecord& window, MenuId menu,
                          std::optional<platform::PhysicalPosition> at) {
  platform::NativeMenu snapshot = model_.snapshot(menu);
  return platform_.popup_menu(window.id, snapshot, at);
}

void Menus::release(const Resource& resource) {
  if (const auto* menu = std::get_if<MenuResource>(&resource)) release_node(menu->id);
}

bool Menus::shown(MenuId id) const {
  if (app_menu_ && model_.contains(*app_menu_, id)) return true;
  for (const auto& w : windows_.all())
    if (w.menu == WindowMenu::Own && model_.contains(w.own_menu, id)) return true;
  return false;
}

// A node the page let go of stays while a window shows it, a menu holds it or the page
// still holds it by an id (any page: another document may have been answered it);
// otherwise it goes, with the nodes below it that nothing keeps.
void Menus::release_node(MenuId id) {
  const MenuNode* node = model_.find(id);
  if (!node || shown(id) || !model_.parents(id).empty() || resources_.holds_menu(id)) return;
  std::vector<MenuId> children = node->children;
  model_.remove(id);
  for (MenuId child : children) release_node(child);
}

}  // namespace casement::detail
