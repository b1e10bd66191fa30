// The image group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> image_commands() { return {}; }

}  // namespace casement::commands
