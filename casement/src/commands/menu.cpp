// The menu group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> menu_commands() { return {}; }

}  // namespace casement::commands
