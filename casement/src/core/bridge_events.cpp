// What the bridge does when windows go and when page-made menu items are chosen.
#include "core/app_core.hpp"
#include "core/bridge.hpp"

namespace casement::detail {

void bridge_forget_window(AppCore&, platform::WindowId) {}

void bridge_menu_item_chosen(AppCore&, platform::WindowId, const MenuNode&) {}

}  // namespace casement::detail
