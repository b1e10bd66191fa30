// What choosing a menu item does when it is not an edit command's keystroke: the window
// items act on the window, and a page-made item is told to the page that made it.
#include <vector>

#include "core/app_core.hpp"

namespace casement::detail {

void AppCore::close_window(platform::WindowId window) {
  // The core asked for it, so the backend reports nothing; the core does what a close by
  // the user does.
  platform_->destroy_window(window);
  on_window_destroyed(window);
}

void AppCore::predefined_item_chosen(platform::WindowId window, PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::CloseWindow:
      close_window(window);
      break;
    case PredefinedKind::Quit: {
      // The last window gone ends the loop, as when the user closes them.
      std::vector<platform::WindowId> open;
      for (const auto& w : windows_.all()) open.push_back(w.id);
      for (platform::WindowId id : open) close_window(id);
      break;
    }
    case PredefinedKind::Maximize:
      (void)toggle_maximize(*platform_, window);
      break;
    default:
      // Minimize, Fullscreen, Hide, HideOthers, ShowAll, About and Services have no
      // operation in the platform interface on Linux and Windows.
      break;
  }
}

void AppCore::menu_item_chosen(platform::WindowId window, const MenuNode& chosen) {
  if (chosen.kind == NodeKind::Predefined) {
    predefined_item_chosen(window, chosen.predefined);
    return;
  }
  const MenuId id = chosen.id;
  MenuNode* item = menus_.model().find(id);
  if (!item || !item->enabled) return;
  if (item->kind == NodeKind::Check) {
    item->checked = !item->checked;
    menus_.refresh(id);
  }
  auto handler = menus_.handlers().find(id);
  if (!handler) return;
  // The page that made the item hears it, whichever window showed the menu; no other
  // page does.
  for (const auto& w : windows_.all()) {
    if (w.webview_label != handler->webview || !w.has_webview) continue;
    std::string item_id = item->item_id;
    std::uint64_t index = menus_.handlers().next_index(*handler);
    pages_.send(w.id, handler->document, handler->channel, index, item_id);
    return;
  }
}

}  // namespace casement::detail
