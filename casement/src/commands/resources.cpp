// The resources group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> resources_commands() { return {}; }

}  // namespace casement::commands
