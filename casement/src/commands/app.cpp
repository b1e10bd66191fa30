// The app group: the application's identity and packaging.
#include <array>

#include "casement/app.hpp"
#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

Result<Answer> name(Invocation& call) { return Answer(call.app.context().package.name); }

Result<Answer> version(Invocation& call) {
  return Answer(call.app.context().package.version.str());
}

Result<Answer> identifier(Invocation& call) {
  return Answer(call.app.context().config.identity.identifier);
}

Result<Answer> bundle_type(Invocation& call) {
  auto kind = bundle_type(call.app.context().marker);
  if (!kind) return Answer(nullptr);
  return Answer(std::string(*kind));
}

Result<Answer> shell_version(Invocation&) { return Answer(kShellVersion); }

Result<Answer> supports_multiple_windows(Invocation&) { return Answer(true); }

constexpr std::array<Command, 6> kCommands{{
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"bundle_type", bundle_type},
    {"casement_version", shell_version},
    {"supports_multiple_windows", supports_multiple_windows},
}};

}  // namespace

std::span<const Command> app_commands() { return kCommands; }

}  // namespace casement::commands
