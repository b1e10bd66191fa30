// The resources group: a page lets go of an id it holds (an image, a menu or menu item).
#include <array>
#include <cstdint>
#include <limits>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

Result<std::uint32_t> resource_id(const nlohmann::json& args) {
  if (!args.is_object()) return Error{"invalid arguments: expected a JSON object"};
  auto it = args.find("rid");
  if (it == args.end() || it->is_null()) return Error{"missing required argument `rid`"};
  if (!it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return bad_argument("rid", "a resource id (a whole number)");
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<Answer> close(Invocation& call) {
  auto rid = resource_id(call.args);
  if (!rid) return rid.take_error();
  const std::string& webview = call.caller.webview_label;
  // Only the caller's own table is looked in: another web view's ids read as unknown.
  auto released = call.app.resources().close(webview, *rid);
  if (!released) return Error{"resource " + std::to_string(*rid) + " not found"};
  call.app.release_resource(webview, *released);
  return Answer(nullptr);
}

constexpr std::array<Command, 1> kCommands{{
    {"close", close},
}};

}  // namespace

std::span<const Command> resources_commands() { return kCommands; }

}  // namespace casement::commands
