// The path group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> path_commands() { return {}; }

}  // namespace casement::commands
