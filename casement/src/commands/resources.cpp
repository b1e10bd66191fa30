// The resources group: a page lets go of an id it holds (an image, a menu or menu item).
#include <array>
#include <cstdint>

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

Result<Answer> close(ResourcesServices& held, const Call& call) {
  auto rid = required_u32(call.args, "rid", kResourceId);
  if (!rid) return rid.take_error();
  // Only the calling document's own ids are looked in: others' read as unknown.
  auto released = held.resources.close(call.owner(), *rid);
  if (!released) return not_found("resource " + std::to_string(*rid) + " not found");
  held.menus.release(*released);
  return Answer(nullptr);
}

constexpr std::array<Command<ResourcesServices>, 1> kCommands{{
    {"close", close},
}};

ResourcesServices pick(const detail::Services& offer) { return {offer.resources, offer.menus}; }

}  // namespace

GroupDefinition resources_group() { return define_group("resources", kCommands, pick); }

}  // namespace casement::commands
