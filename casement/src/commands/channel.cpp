// The bridge's own group: pages fetch large channel payloads by id.
#include <array>
#include <cctype>
#include <charconv>

#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

Result<Answer> fetch(Invocation& call) {
  std::string_view id_text;
  constexpr std::string_view header = "casement-channel-id";
  for (const auto& [k, v] : call.request.headers) {
    if (k.size() != header.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(k[i])) == header[i];
    if (same) id_text = v;
  }
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  if (id_text.empty() || ec != std::errc() || end != id_text.data() + id_text.size())
    return Error{"the channel fetch needs a numeric Casement-Channel-Id header"};
  auto data = call.app.take_channel_data(call.caller.webview_label, id);
  if (!data) return Error{"no channel data with id " + std::string(id_text)};
  auto json = nlohmann::json::parse(*data, nullptr, false);
  return Answer(std::move(json));
}

constexpr std::array<Command, 1> kCommands{{{"fetch", fetch}}};

}  // namespace

std::span<const Command> channel_commands() { return kCommands; }

}  // namespace casement::commands
