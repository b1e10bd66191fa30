#pragma once
// What the host sends to pages: payloads for page callbacks, and channel messages in
// index order. A big message waits here as channel data until its page fetches it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/windows.hpp"
#include "platform.hpp"

namespace casement::detail {

class PageChannels {
 public:
  PageChannels(const WindowTable& windows, platform::Platform& platform)
      : windows_(windows), platform_(platform) {}

  // Delivers a payload to a page callback in the window's top document.
  void deliver(platform::WindowId window, std::uint32_t callback, const nlohmann::json& payload);
  // Messages bigger than kInlineBytes are fetched by the page through the bridge's
  // channel-data command.
  void send(platform::WindowId window, std::uint32_t channel, std::uint64_t index,
            const nlohmann::json& message);
  // The channel data `id`, once, and only for the web view it was sent to.
  std::optional<std::string> take(std::string_view webview, std::uint32_t id);
  // Unfetched data goes with its web view.
  void forget(const std::string& webview);

  static constexpr std::size_t kInlineBytes = 8 * 1024;

 private:
  struct ChannelData {
    std::string webview;
    std::string json;
  };
  const WindowTable& windows_;
  platform::Platform& platform_;
  std::map<std::uint32_t, ChannelData> channel_data_;
  std::uint32_t next_channel_data_ = 1;
};

}  // namespace casement::detail
