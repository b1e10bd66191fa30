// The resources group: a page lets go of an id it holds (an image, a menu or menu item).
#include <array>
#include <cstdint>
#include <limits>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/menus.hpp"
#include "core/resources.hpp"

namespace casement::commands {
namespace {

// Letting go of a menu node is the menus' business too.
struct ResourcesServices {
  detail::ResourceTable& resources;
  detail::Menus& menus;
};

Result<std::uint32_t> resource_id(const nlohmann::json& args) {
  if (!args.is_object()) return Error{"invalid arguments: expected a JSON object"};
  auto it = args.find("rid");
  if (it == args.end() || it->is_null()) return Error{"missing required argument `rid`"};
  if (!it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return bad_argument("rid", "a resource id (a whole number)");
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<Answer> close(ResourcesServices& held, const Call& call) {
  auto rid = resource_id(call.args);
  if (!rid) return rid.take_error();
  const std::string& webview = call.caller.webview_label;
  // Only the caller's own table is looked in: another web view's ids read as unknown.
  auto released = held.resources.close(webview, *rid);
  if (!released) return Error{"resource " + std::to_string(*rid) + " not found"};
  held.menus.release(webview, *released);
  return Answer(nullptr);
}

constexpr std::array<Command<ResourcesServices>, 1> kCommands{{
    {"close", close},
}};

ResourcesServices pick(const detail::Services& offer) { return {offer.resources, offer.menus}; }

}  // namespace

GroupDefinition resources_group() { return define_group("resources", kCommands, pick); }

}  // namespace casement::commands
