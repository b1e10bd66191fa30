// The event group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> event_commands() { return {}; }

}  // namespace casement::commands
