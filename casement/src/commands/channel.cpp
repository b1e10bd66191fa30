// The bridge's own group: pages fetch large channel payloads by id.
#include <array>
#include <cstdint>

#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

// The id travels in the arguments, so that every transport carries the fetch alike.
Result<Answer> fetch(Invocation& call) {
  const auto* id = call.args.is_object() && call.args.contains("id") ? &call.args["id"] : nullptr;
  if (!id || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX)
    return Error{"the channel fetch needs the numeric `id` of its channel data"};
  auto value = id->get<std::uint32_t>();
  auto data = call.app.take_channel_data(call.caller.webview_label, value);
  if (!data) return Error{"no channel data with id " + std::to_string(value)};
  auto json = nlohmann::json::parse(*data, nullptr, false);
  return Answer(std::move(json));
}

constexpr std::array<Command, 1> kCommands{{{"fetch", fetch}}};

}  // namespace

std::span<const Command> channel_commands() { return kCommands; }

}  // namespace casement::commands
