#include "transport/message.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "casement/url.hpp"
#include "core/json_limits.hpp"
#include "core/os.hpp"

namespace casement::transport {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                      static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      std::int8_t d = kDecode[static_cast<unsigned char>(c)];
      // Nothing may follow padding, and only the last group may have it.
      if (d < 0 || pad) return std::nullopt;
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

namespace {

// Takes the call's strings out of `message`, which is the caller's to drop. A key from the
// backend stands for the call's.
DecodedMessage decode_call(nlohmann::json& message, std::optional<std::string_view> backend_key) {
  DecodedMessage decoded{};
  decoded.call.transport = platform::BridgeTransport::Message;
  if (!message.is_object()) return decoded;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return decoded;

  auto field = [&](const char* name) -> std::string* {
    auto it = message.find(name);
    return it != message.end() && it->is_string() ? it->get_ptr<std::string*>() : nullptr;
  };
  auto flag = [&](const char* name) {
    auto it = message.find(name);
    return it != message.end() && it->is_boolean() && it->get<bool>();
  };
  decoded.opaque_origin = flag("opaque");
  decoded.from_subframe = flag("frame");
  if (std::string* document = field("document")) decoded.document = std::move(*document);
  // Without a key the call is nobody's: it gets no answer, whatever else it holds.
  std::string* key = backend_key ? nullptr : field("key");
  if (!key && !backend_key) return decoded;
  decoded.id = id->get<std::uint64_t>();
  platform::BridgeCall& call = decoded.call;
  call.invoke_key = backend_key ? std::string(*backend_key) : std::move(*key);
  std::string* command = field("cmd");
  std::string* kind = field("kind");
  std::string* payload = field("payload");
  if (!command || !kind || !payload || (*kind != "json" && *kind != "bytes")) {
    call.unreadable = "the bridge message lacks its command, kind or payload";
    return decoded;
  }
  call.command = std::move(*command);
  if (*kind == "json") {
    call.payload_kind = platform::PayloadKind::Json;
    call.payload = std::move(*payload);
  } else {
    call.payload_kind = platform::PayloadKind::Bytes;
    // The engine has delivered the whole message already; an oversized payload is the
    // core's to refuse, as it refuses an oversized body on the other transport.
    if (payload->size() / 4 * 3 > detail::kMaxBodyBytes + 3) {
      // Too large to be a call the core takes: its size is all it is judged by.
      call.payload.assign(detail::kMaxBodyBytes + 1, '\0');
      return decoded;
    }
    auto bytes = base64_decode(*payload);
    if (!bytes) {
      call.unreadable = "the bridge message's payload is not valid base64";
      return decoded;
    }
    call.payload = std::move(*bytes);
  }
  return decoded;
}

// The message's JSON, or why it is none: checked by its length and nesting before it is
// parsed. A lone surrogate escape is read as the replacement character, as the engine's own
// text encoding does for a request body.
Result<nlohmann::json> parse_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes)
    return invalid_argument("the bridge message is too large: " + std::to_string(text.size()) +
                            " bytes, the limit is " + std::to_string(kMaxMessageBytes));
  detail::JsonScan scan = detail::scan_json(text);
  if (scan.too_deep) return invalid_argument("the bridge message is " + detail::too_deep_text());
  auto message = scan.lone_surrogates
                     ? nlohmann::json::parse(detail::replace_lone_surrogates(text), nullptr, false)
                     : nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return invalid_argument("the bridge message is not JSON");
  return message;
}

std::optional<std::string> answer_call(platform::Host& host, nlohmann::json& message,
                                       const MessageSender& sender) {
  DecodedMessage decoded = decode_call(message, sender.invoke_key);
  if (!decoded.id) return std::nullopt;
  platform::BridgeCall call = std::move(decoded.call);
  call.caller = sender.caller;
  call.webview_label = sender.webview_label;
  call.window_label = sender.window_label;
  call.document = sender.document;
  call.top_document = sender.top_document;
  platform::BridgeAnswer answer = host.on_bridge_call(std::move(call));
  if (answer.kind == platform::BridgeAnswer::Kind::Dropped) return std::nullopt;
  return encode_answer(*decoded.id, answer);
}

}  // namespace

DecodedMessage decode_call(std::string_view text, std::optional<std::string_view> backend_key) {
  auto message = parse_message(text);
  if (!message) {
    DecodedMessage none{};
    none.call.transport = platform::BridgeTransport::Message;
    return none;
  }
  return decode_call(*message, backend_key);
}

std::string encode_answer(std::uint64_t id, const platform::BridgeAnswer& answer) {
  using Kind = platform::BridgeAnswer::Kind;
  std::string out = "{\"id\":" + std::to_string(id) + ",\"kind\":";
  switch (answer.kind) {
    case Kind::Json:
      // The core's JSON text goes in as it is: no second parse of a large result.
      out += "\"json\",\"body\":" + answer.body;
      break;
    case Kind::Bytes:
      out += "\"bytes\",\"body\":\"" + base64_encode(answer.body) + "\"";
      break;
    case Kind::Rejected:
    case Kind::Dropped:
      out += "\"rejected\",\"body\":" +
             nlohmann::json(answer.body)
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
  }
  out += "}";
  return out;
}

std::string sender_origin(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->has_authority() ||
      url->host().empty())
    return "null";
  std::string origin = url->scheme() + "://" + url->host();
  auto port = url->port();
  std::uint16_t usual = url->scheme() == "https" ? 443 : 80;
  if (port && *port != usual) origin += ":" + std::to_string(*port);
  return origin;
}

Result<std::optional<std::string>> answer_message(platform::Host& host, std::string_view text,
                                                  const MessageSender& sender) {
  auto parsed = parse_message(text);
  if (!parsed) return parsed.take_error();
  nlohmann::json& message = *parsed;
  if (!message.is_array()) return answer_call(host, message, sender);
  // A batch: the calls in their order, each judged on its own; the answers in one array.
  std::string answers;
  for (auto& call : message) {
    std::optional<std::string> answer;
    try {
      answer = answer_call(host, call, sender);
    } catch (const std::exception& e) {
      // One call that fails in the shell fails alone, as it would on its own: the answers
      // of the others, whose work is done, still go back. The call got this far with a
      // usable id, which decoding leaves in place.
      os::write_stderr(std::string("casement: a bridge call failed: ") + e.what() + "\n");
      answer = "{\"id\":" + std::to_string(call.at("id").get<std::uint64_t>()) +
               R"(,"kind":"failed","body":"the shell failed to answer the call"})";
    }
    if (!answer) continue;
    answers += answers.empty() ? '[' : ',';
    answers += *answer;
  }
  if (answers.empty()) return std::optional<std::string>();
  answers += ']';
  return std::optional<std::string>(std::move(answers));
}

}  // namespace casement::transport
