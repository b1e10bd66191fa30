// What choosing a menu item does when it is not an edit command's keystroke: the window
// items act on the window, and a page-made item is told to the page that made it.
#include <vector>

#include "core/app_core.hpp"
#include "core/bridge.hpp"

namespace casement::detail {

namespace {

void close_window(AppCore& app, platform::WindowId window) {
  // The core asked for it, so the backend reports nothing; the core does what a close by
  // the user does.
  app.platform().destroy_window(window);
  app.on_window_destroyed(window);
}

void predefined_item_chosen(AppCore& app, platform::WindowId window, PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::CloseWindow:
      close_window(app, window);
      break;
    case PredefinedKind::Quit: {
      // The last window gone ends the loop, as when the user closes them.
      std::vector<platform::WindowId> open;
      for (const auto& w : app.windows()) open.push_back(w.id);
      for (platform::WindowId id : open) close_window(app, id);
      break;
    }
    case PredefinedKind::Maximize:
      (void)app.platform().toggle_maximize(window);
      break;
    default:
      // Minimize, Fullscreen, Hide, HideOthers, ShowAll, About and Services have no
      // operation in the platform interface on Linux and Windows.
      break;
  }
}

}  // namespace

void bridge_menu_item_chosen(AppCore& app, platform::WindowId window, const MenuNode& chosen) {
  if (chosen.kind == NodeKind::Predefined) {
    predefined_item_chosen(app, window, chosen.predefined);
    return;
  }
  const MenuId id = chosen.id;
  MenuNode* item = app.menus().find(id);
  if (!item || !item->enabled) return;
  if (item->kind == NodeKind::Check) {
    item->checked = !item->checked;
    app.refresh_menus(id);
  }
  auto handler = app.menu_handlers().find(id);
  if (!handler) return;
  // The page that made the item hears it, whichever window showed the menu; no other
  // page does.
  for (const auto& w : app.windows()) {
    if (w.webview_label != handler->webview || !w.has_webview) continue;
    std::string item_id = item->item_id;
    std::uint64_t index = app.menu_handlers().next_index(handler->webview, handler->channel);
    app.send_channel_message(w.id, handler->channel, index, item_id);
    return;
  }
}

}  // namespace casement::detail
