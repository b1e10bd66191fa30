// What the bridge does when page-made menu items are chosen.
#include "core/app_core.hpp"
#include "core/bridge.hpp"

namespace casement::detail {

void bridge_menu_item_chosen(AppCore&, platform::WindowId, const MenuNode&) {}

}  // namespace casement::detail
