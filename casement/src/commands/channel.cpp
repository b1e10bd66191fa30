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

// The id travels in the arguments, so that every transport carries the fetch alike. Every
// fetch that gets nothing is refused as the grant refuses: whether some other document has
// data under that id is not told.
Result<Answer> fetch(ChannelServices& channel, const Call& call) {
  auto refused = [] { return denied(detail::not_allowed_text(detail::kChannelFetchKey)); };
  const nlohmann::json* id = field(call.args, "id");
  if (!id || !id->is_string()) return refused();
  auto data = channel.pages.take(call.document, call.caller.webview_label,
                                 id->get_ref<const std::string&>());
  if (!data) return refused();
  auto json = nlohmann::json::parse(*data, nullptr, false);
  return Answer(std::move(json));
}

constexpr std::array<Command<ChannelServices>, 1> kCommands{{{"fetch", fetch}}};

ChannelServices pick(const detail::Services& offer) { return {offer.pages}; }

}  // namespace

GroupDefinition channel_group() { return define_group(detail::kChannelGroup, kCommands, pick); }

}  // namespace casement::commands
