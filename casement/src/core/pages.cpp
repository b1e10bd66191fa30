/*
 * Sends callback payloads and channel messages to one document through the platform. A message
 * whose serialized text exceeds kInlineBytes is instead stored as channel data under a random id,
 * and only that id is delivered for the page to fetch. Each document's waiting ids and byte total
 * sit in `waiting_`. drop is the single removal path, so it keeps `waiting_` in step with
 * `channel_data_`. take, forget and forget_document all remove through it.
 */
#include "core/pages.hpp"

#include <algorithm>
#include <array>

#include "core/os.hpp"
#include "core/z85.hpp"

namespace casement::detail {
namespace {

// 20 random bytes as 25 characters of Z85, which needs no escaping in JSON.
std::optional<std::string> unguessable_id() {
  std::array<std::uint8_t, 20> bytes{};
  // Without random bytes there is no id, and the caller gives the message up rather than store it
  // under a guessable one.
  if (!os::random_bytes(bytes)) return std::nullopt;
  auto text = z85_encode(bytes);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

void PageChannels::deliver(platform::WindowId window, const platform::DocumentId& document,
                           std::uint32_t callback, const nlohmann::json& payload) {
  if (document.empty()) return;
  // Page text in the payload is JSON-escaped, and U+2028/2029 are escaped too so that the
  // payload is valid wherever an engine reads it as script.
  std::string json = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  platform_.deliver(window, document, callback, json);
}

void PageChannels::send(platform::WindowId window, const platform::DocumentId& document,
                        std::uint32_t channel, std::uint64_t index,
                        const nlohmann::json& message) {
  if (document.empty()) return;
  std::string json = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The bound is checked on the serialized text. The inline path passes the json value, which
  // deliver serializes again inside its wrapper object.
  if (json.size() <= kInlineBytes) {
    deliver(window, document, channel, {{"index", index}, {"message", message}});
    return;
  }
  // Large payloads wait for the page to fetch them instead of riding in a script.
  const WindowRecord* w = windows_.by_id(window);
  if (!w) return;
  auto id = unguessable_id();
  // An id that already names stored data is treated like a failure, so earlier data is never
  // overwritten.
  if (!id || channel_data_.count(*id)) {
    os::write_stderr("casement: no random bytes for a channel data id; a channel message was lost\n");
    return;
  }
  Waiting& waiting = waiting_[document];
  waiting.bytes += json.size();
  waiting.ids.push_back(*id);
  channel_data_[*id] = ChannelData{document, w->webview_label, std::move(json)};
  // The byte bound never drops the only entry, so a single message above 64 MiB still waits. A
  // 257th waiting id drops the oldest one.
  while (waiting.ids.size() > kMaxWaitingPerDocument ||
         (waiting.bytes > kMaxWaitingBytesPerDocument && waiting.ids.size() > 1)) {
    std::string oldest = waiting.ids.front();
    drop(oldest);
  }
  deliver(window, document, channel, {{"index", index}, {"fetch", *id}});
}

void PageChannels::drop(const std::string& id) {
  auto it = channel_data_.find(id);
  if (it == channel_data_.end()) return;
  auto waiting = waiting_.find(it->second.document);
  if (waiting != waiting_.end()) {
    // The min keeps the unsigned total from wrapping below zero.
    waiting->second.bytes -= std::min(waiting->second.bytes, it->second.json.size());
    std::erase(waiting->second.ids, id);
    if (waiting->second.ids.empty()) waiting_.erase(waiting);
  }
  channel_data_.erase(it);
}

std::optional<std::string> PageChannels::take(const platform::DocumentId& document,
                                              std::string_view webview, std::string_view id) {
  if (document.empty()) return std::nullopt;
  // An id stored for another document or web view answers nothing, exactly like an unknown id.
  auto it = channel_data_.find(std::string(id));
  if (it == channel_data_.end() || it->second.document != document ||
      it->second.webview != webview)
    return std::nullopt;
  std::string json = std::move(it->second.json);
  drop(std::string(id));
  return json;
}

void PageChannels::forget(const std::string& webview) {
  std::vector<std::string> ids;
  for (const auto& [id, data] : channel_data_)
    if (data.webview == webview) ids.push_back(id);
  for (const auto& id : ids) drop(id);
}

void PageChannels::forget_document(const platform::DocumentId& document) {
  auto waiting = waiting_.find(document);
  if (waiting == waiting_.end()) return;
  // Iterates over a copy because drop erases ids from this deque and may erase the whole Waiting
  // entry.
  for (const auto& id : std::deque<std::string>(waiting->second.ids)) drop(id);
}

}  // namespace casement::detail
