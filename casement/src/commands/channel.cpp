// The bridge's own group: pages fetch large channel payloads by id.
#include <array>
#include <cstdint>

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
  const auto* id = call.args.is_object() && call.args.contains("id") ? &call.args["id"] : nullptr;
  if (!id || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX)
    return Error{"the channel fetch needs the numeric `id` of its channel data"};
  auto value = id->get<std::uint32_t>();
  auto data = channel.pages.take(call.caller.webview_label, value);
  if (!data) return Error{"no channel data with id " + std::to_string(value)};
  auto json = nlohmann::json::parse(*data, nullptr, false);
  return Answer(std::move(json));
}

constexpr std::array<Command<ChannelServices>, 1> kCommands{{{"fetch", fetch}}};

ChannelServices pick(const detail::Services& offer) { return {offer.pages}; }

}  // namespace

GroupDefinition channel_group() { return define_group(detail::kChannelGroup, kCommands, pick); }

}  // namespace casement::commands
