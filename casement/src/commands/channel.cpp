// The bridge's own group: pages fetch large channel payloads by id.
#include <array>
#include <cstdint>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/bridge.hpp"
#include "core/pages.hpp"

namespace casement::commands {
namespace {

struct ChannelServices {
  detail::PageChannels& pages;
};

// The id travels in the arguments, so that every transport carries the fetch alike.
Result<Answer> fetch(ChannelServices& channel, const Call& call) {
  auto id = required_u32(call.args, "id");
  if (!id) return invalid_argument("the channel fetch needs the numeric `id` of its channel data");
  auto data = channel.pages.take(call.caller.webview_label, *id);
  if (!data) return not_found("no channel data with id " + std::to_string(*id));
  auto json = nlohmann::json::parse(*data, nullptr, false);
  return Answer(std::move(json));
}

constexpr std::array<Command<ChannelServices>, 1> kCommands{{{"fetch", fetch}}};

ChannelServices pick(const detail::Services& offer) { return {offer.pages}; }

}  // namespace

GroupDefinition channel_group() { return define_group(detail::kChannelGroup, kCommands, pick); }

}  // namespace casement::commands
