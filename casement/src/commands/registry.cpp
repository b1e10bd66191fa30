#include <array>

#include "commands/command.hpp"
#include "core/bridge.hpp"

namespace casement::commands {

std::span<const CommandGroup> groups() {
  static const std::array<CommandGroup, 9> table{{
      {"path", path_commands()},
      {"event", event_commands()},
      {"window", window_commands()},
      {"webview", webview_commands()},
      {"app", app_commands()},
      {"resources", resources_commands()},
      {"image", image_commands()},
      {"menu", menu_commands()},
      {detail::kChannelGroup, channel_commands()},
  }};
  return table;
}

const CommandGroup* find_group(std::string_view name) {
  for (const auto& g : groups())
    if (g.name == name) return &g;
  return nullptr;
}

const Command* find_command(const CommandGroup& group, std::string_view name) {
  for (const auto& c : group.commands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace casement::commands
