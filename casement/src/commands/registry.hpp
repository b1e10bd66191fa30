#pragma once
// The shell's command groups: path, event, window, webview, app, resources, image, menu,
// and the bridge's own channel group.
#include <vector>

#include "commands/group.hpp"

namespace casement::commands {

// Every group, in the registry's order.
const std::vector<GroupDefinition>& groups();

// The groups made over the core's services: what the core dispatches to.
detail::CommandGroups make_groups(const detail::Services& services);

// Each group file supplies its definition.
GroupDefinition path_group();
GroupDefinition event_group();
GroupDefinition window_group();
GroupDefinition webview_group();
GroupDefinition app_group();
GroupDefinition resources_group();
GroupDefinition image_group();
GroupDefinition menu_group();
GroupDefinition channel_group();

}  // namespace casement::commands
