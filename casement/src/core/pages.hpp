#pragma once
// What the host sends to pages: payloads for page callbacks, and channel messages in
// index order, each addressed to the one document that made the callback or channel (the
// backend drops it when that document has gone or is not shown). A big message waits here
// as channel data until its document fetches it.
#include <cstddef>
#include <cstdint>
#include <deque>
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

  // Delivers a payload to a page callback of `document` in the window's web view. Nothing is
  // sent to a document the backend could not tell (an empty one).
  void deliver(platform::WindowId window, const platform::DocumentId& document,
               std::uint32_t callback, const nlohmann::json& payload);
  // Messages bigger than kInlineBytes wait here, under an id nobody can guess, for the
  // document to fetch them through the bridge's channel-data command.
  void send(platform::WindowId window, const platform::DocumentId& document,
            std::uint32_t channel, std::uint64_t index, const nlohmann::json& message);
  // The channel data `id`, once, and only for the document (of the web view) it was sent to.
  std::optional<std::string> take(const platform::DocumentId& document, std::string_view webview,
                                  std::string_view id);
  // Unfetched data goes with its web view, or with its document when that ends.
  void forget(const std::string& webview);
  void forget_document(const platform::DocumentId& document);

  static constexpr std::size_t kInlineBytes = 8 * 1024;
  // What one document may have waiting: beyond either bound the oldest data goes (its
  // fetch then fails, as the fetch of data that went with its document does).
  static constexpr std::size_t kMaxWaitingPerDocument = 256;
  static constexpr std::size_t kMaxWaitingBytesPerDocument = 64 * 1024 * 1024;

  std::size_t waiting() const { return channel_data_.size(); }

 private:
  struct ChannelData {
    platform::DocumentId document;
    std::string webview;
    std::string json;
  };
  struct Waiting {
    std::deque<std::string> ids;  // oldest first
    std::size_t bytes = 0;
  };
  void drop(const std::string& id);

  const WindowTable& windows_;
  platform::Platform& platform_;
  std::map<std::string, ChannelData> channel_data_;
  std::map<platform::DocumentId, Waiting> waiting_;
};

}  // namespace casement::detail
