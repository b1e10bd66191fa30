#include "core/pages.hpp"

namespace casement::detail {

void PageChannels::deliver(platform::WindowId window, std::uint32_t callback,
                           const nlohmann::json& payload) {
  // Page text in the payload is JSON-escaped, and U+2028/2029 are escaped too so
  // the script is valid in every engine.
  std::string json = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  platform_.evaluate_script(window,
                            "window.__CASEMENT_INTERNALS__&&window.__CASEMENT_INTERNALS__"
                            ".runCallback(" +
                                std::to_string(callback) + "," + json + ")");
}

void PageChannels::send(platform::WindowId window, std::uint32_t channel, std::uint64_t index,
                        const nlohmann::json& message) {
  std::string json = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Large payloads wait for the page to fetch them instead of riding in a script.
  if (json.size() > kInlineBytes) {
    const WindowRecord* w = windows_.by_id(window);
    if (!w) return;
    std::uint32_t id = next_channel_data_++;
    channel_data_[id] = ChannelData{w->webview_label, std::move(json)};
    deliver(window, channel, {{"index", index}, {"fetch", id}});
    return;
  }
  deliver(window, channel, {{"index", index}, {"message", message}});
}

std::optional<std::string> PageChannels::take(std::string_view webview, std::uint32_t id) {
  auto it = channel_data_.find(id);
  if (it == channel_data_.end() || it->second.webview != webview) return std::nullopt;
  std::string json = std::move(it->second.json);
  channel_data_.erase(it);
  return json;
}

void PageChannels::forget(const std::string& webview) {
  std::erase_if(channel_data_, [&](const auto& entry) { return entry.second.webview == webview; });
}

}  // namespace casement::detail
