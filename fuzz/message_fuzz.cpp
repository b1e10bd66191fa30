// Bridge calls as the message transport delivers them, on both backends' roads: a message
// from the Linux web process extension (its origin and its calls, answered whole by
// answer_message with the key the backend vouches for), or a WebView2 web message whose
// sender the engine names by its address.
// Any text, caller and labels must get an answer message or none without crashing; a call
// with another key is never answered, and a caller the grant refuses never gets a command's
// result.
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "casement/url.hpp"
#include "core/bridge.hpp"
#include "core/json_limits.hpp"
#include "fuzz_support.hpp"
#include "transport/message.hpp"
#include "veskora/build_settings.hpp"

namespace {

namespace transport = casement::transport;
using Kind = casement::platform::BridgeAnswer::Kind;
using fuzz_support::kKey;
using fuzz_support::take;

casement::detail::AppCore& core() { return fuzz_support::core("/tmp/casement-message-fuzz"); }

// The CRM's own origin in this build.
const std::string& content_origin() {
  static const std::string origin = veskora::build::kDevelopment
                                        ? std::string("http://localhost:3000")
                                        : "https://" + std::string(veskora::build::kCrmHost);
  return origin;
}

bool is_local(const std::string& caller) {
  auto url = casement::Url::parse(caller);
  auto content = casement::Url::parse(content_origin());
  if (!url || !content) return false;
  if (url->scheme() == "casement")
    return url->host() == "localhost" || url->host() == "ipc.localhost";
  return url->scheme() == content->scheme() && url->host() == content->host() &&
         url->effective_port() == content->effective_port();
}

// "@K" in the input stands for the run's key, which the fuzzer cannot be expected to guess.
std::string with_key(std::string text) {
  for (auto at = text.find("@K"); at != std::string::npos; at = text.find("@K", at))
    text.replace(at, 2, kKey);
  return text;
}

// An answer may only be for a call with the run's key, and a remote document is answered
// nothing but rejections, the channel fetch aside. A batch's answers name their calls by id,
// which the fuzzer may repeat: an answer is good when one call of its id may have it.
// "<origin>\n<calls>": the backend's key is the run's, or another one when `other_key`.
void extension_message(std::string text, bool other_key) {
  auto cut = text.find('\n');
  if (cut == std::string::npos) return;
  const std::string key = other_key ? std::string("wrong-key") : std::string(kKey);
  const std::string calls = text.substr(cut + 1);
  transport::MessageSender sender{text.substr(0, cut), "main", "main", key, {"fuzz"}, true};
  auto result = transport::answer_message(core(), calls, sender);
  // A message that cannot be read at all fails every call of it on the page: it must be one
  // the transport's own bounds refuse.
  if (!result) {
    if (calls.size() <= transport::kMaxMessageBytes && !casement::detail::scan_json(calls).too_deep &&
        !nlohmann::json::parse(casement::detail::replace_lone_surrogates(calls), nullptr, false)
             .is_discarded())
      std::abort();
    return;
  }
  auto message =
      nlohmann::json::parse(casement::detail::replace_lone_surrogates(calls), nullptr, false);
  const bool batch = message.is_array();
  if (!batch) message = nlohmann::json::array({message});
  // Every call with an id gets exactly one answer under the run's key, and none under another.
  std::size_t answerable = 0;
  for (const auto& element : message) {
    auto decoded = transport::decode_call(element.dump(), key);
    if (decoded.id && key == kKey) ++answerable;
  }
  auto& answer = *result;
  if (!answer) {
    if (answerable) std::abort();
    return;
  }
  auto answers = nlohmann::json::parse(*answer);
  if (!batch) answers = nlohmann::json::array({answers});
  if (answers.size() != answerable) std::abort();
  for (const auto& given : answers) {
    std::string kind = given.at("kind").get<std::string>();
    bool good = false;
    for (const auto& element : message) {
      auto decoded = transport::decode_call(element.dump(), key);
      if (!decoded.id || *decoded.id != given.at("id").get<std::uint64_t>()) continue;
      if (decoded.call.invoke_key != kKey) continue;
      good = good || kind == "rejected" || kind == "failed" || is_local(sender.caller);
    }
    if (!good) std::abort();
  }
}

void web_message(std::string address, std::string window, std::string text, bool other_view) {
  transport::DecodedMessage decoded = transport::decode_call(text);
  if (!decoded.id) return;
  casement::platform::BridgeCall call = std::move(decoded.call);
  call.caller = decoded.opaque_origin ? "null" : transport::sender_origin(address);
  call.window_label = window;
  call.webview_label = other_view ? "other" : window;
  call.transport = casement::platform::BridgeTransport::Message;
  const std::string command = call.command, caller = call.caller;
  const bool right_key = call.invoke_key == kKey;

  auto answer = core().on_bridge_call(std::move(call));
  if (answer.kind != Kind::Dropped) (void)transport::encode_answer(*decoded.id, answer);
  if (!right_key && answer.kind != Kind::Dropped) std::abort();
  // Answered unless dropped for its key; a command's result only for the CRM's own origin,
  // the channel fetch included, since no other document has channel data.
  if (right_key && answer.kind == Kind::Dropped) std::abort();
  if ((answer.kind == Kind::Json || answer.kind == Kind::Bytes) && !is_local(caller))
    std::abort();
  (void)command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t flags = size ? data[0] : 0;
  if (size) {
    ++data;
    --size;
  }
  if (flags & 1) {
    std::string text(reinterpret_cast<const char*>(data), size);
    extension_message(with_key(flags & 2 ? content_origin() + "\n" + text : text), flags & 4);
    return 0;
  }
  std::string address = take(data, size);
  if (flags & 2) address = content_origin() + "/" + address;
  std::string window = flags & 4 ? "main" : take(data, size);
  std::string text = with_key(std::string(reinterpret_cast<const char*>(data), size));
  web_message(std::move(address), std::move(window), std::move(text), flags & 8);
  return 0;
}
