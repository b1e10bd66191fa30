/*
 * Builds the list of group definitions once, on first use, and makes each group over the core's
 * services in that same list order, which is the order the core receives them.
 */
#include "commands/registry.hpp"

namespace casement::commands {

const std::vector<GroupDefinition>& groups() {
  static const std::vector<GroupDefinition> table{
      path_group(),      event_group(), window_group(), webview_group(), app_group(),
      resources_group(), image_group(), menu_group(),   channel_group(),
  };
  return table;
}

detail::CommandGroups make_groups(const detail::Services& services) {
  detail::CommandGroups made;
  for (const auto& group : groups()) made.push_back(group.make(services));
  return made;
}

}  // namespace casement::commands
