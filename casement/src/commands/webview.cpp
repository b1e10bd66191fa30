// The webview group.
#include "commands/command.hpp"

namespace casement::commands {

std::span<const Command> webview_commands() { return {}; }

}  // namespace casement::commands
