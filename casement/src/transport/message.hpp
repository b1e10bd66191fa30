#pragma once
// The bridge's message transport: a call travels as one script message of JSON text
// through the engine's page-to-host message channel, and its answer comes back as one
// message naming the same call id. The engine's channel is not a network request, so the
// page's Content-Security-Policy does not govern it. Both native backends speak this one
// format; what the engine reports about the sender (the calling frame's origin, the web
// view) is the backend's to add, never part of the message.
//
// Call:   {"id": <unsigned>, "cmd": <command key>, "key": <bridge key, unless the
//          backend gives it for the whole message>,
//          "kind": "json" | "bytes", "payload": <JSON text | base64 of the bytes>,
//          "opaque": <bool, optional>, "frame": <bool, optional>,
//          "document": <the document's token, optional>}
// Answer: {"id": <unsigned>, "kind": "json", "body": <the JSON result itself>}
//         {"id": <unsigned>, "kind": "bytes", "body": <base64 of the bytes>}
//         {"id": <unsigned>, "kind": "rejected", "body": <rejection text>}
// A dropped call gets no answer message at all.
// Batch:  a JSON array of calls, from a carrier of the backend's own that sends the
//         calls a page made together in one message; its answer is the array of the
//         answers, in the calls' order, without the dropped ones, or nothing when no call
//         is answered. A call of a batch that failed in the shell (an exception) is answered
//         {"id": <unsigned>, "kind": "failed", "body": <what failed>}, which the page
//         rejects as a failure of the transport, as it does when a single call fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "casement/result.hpp"
#include "core/bridge.hpp"
#include "platform.hpp"

namespace casement::transport {

// The largest message text read at all: a call whose payload is at the core's limit fits,
// escaped, with the rest of its batch. A longer message is refused by its length alone.
inline constexpr std::size_t kMaxMessageBytes = 2 * detail::kMaxBodyBytes + 2 * 1024 * 1024;

struct DecodedMessage {
  // The call's id when the message had a usable one and a bridge key (its own, or the
  // backend's): an answer can be sent for it. Without either the call gets no answer.
  std::optional<std::uint64_t> id;
  // The call with its command, payload and bridge key; the backend fills in the caller,
  // the labels and the transport. A call whose command, kind or payload cannot be read has
  // `unreadable` set: the core refuses it with that text once it has checked the key.
  platform::BridgeCall call;
  // What the sending document's bridge script saw of its own document before any page
  // script ran: its origin is opaque ("opaque"), it is not the top-level document ("frame").
  // A page cannot forge them without the bridge key, which the bridge script keeps to
  // itself. A backend whose engine names the sender only by its address may use them to
  // count a call as remote, never as local.
  bool opaque_origin = false;
  bool from_subframe = false;
  // The sending document's token as the message names it ("document"), for a backend that
  // gave its carrier one; the backend checks it against the document it knows.
  std::string document;
};

// The payload's size is the core's to judge, as on the custom-scheme transport; a text over
// kMaxMessageBytes, or nested past the core's depth limit, is no call at all. A key from the
// backend (MessageSender::invoke_key) stands for the call's own.
DecodedMessage decode_call(std::string_view text,
                           std::optional<std::string_view> backend_key = std::nullopt);

std::string encode_answer(std::uint64_t id, const platform::BridgeAnswer& answer);

// The caller the core judges for a document the engine names only by its address: the
// address's origin (scheme, host and a port other than the scheme's default) for http and
// https addresses; "null" for any other, since about:srcdoc, about:blank, data: and blob:
// addresses do not say which origin their document has.
std::string sender_origin(std::string_view address);

// What the backend knows of a message's sender from the engine: the calling frame's origin,
// and the labels of its web view and window (empty for a web view that is not the shell's).
struct MessageSender {
  std::string caller;
  std::string webview_label;
  std::string window_label;
  // The bridge key the backend vouches for, for every call of the message, whose own "key",
  // if any, is then not read: on Linux, the web view's own key, for a message only the
  // shell's web process extension can send.
  std::optional<std::string_view> invoke_key;
  // The sending document, as the engine side reported it (platform::DocumentId).
  platform::DocumentId document{};
  bool top_document = false;
};

// Decodes one call message or a batch, has the host judge each call as coming from
// `sender`, and encodes the answer message; nothing for a call that gets no answer (a
// dropped call, or a message without a usable id) and for a batch without any answer. Each
// call of a batch is read and answered on its own, so that one the shell cannot read fails
// alone. An error for a message that cannot be read at all (longer than kMaxMessageBytes,
// nested too deep, no JSON): the backend fails every call of it on the page, so that none
// waits for ever.
Result<std::optional<std::string>> answer_message(platform::Host& host, std::string_view text,
                                                  const MessageSender& sender);

// Standard base64 (RFC 4648, with padding), as the page's atob/btoa speak it.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace casement::transport
