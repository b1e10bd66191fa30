#pragma once
// The bridge's custom-scheme transport, shared by the backends whose engine delivers a
// page's fetch to the bridge's own address as a request: its HTTP rules (methods, the
// required headers, CORS, status codes) live here, and a call that passes them reaches the
// core as the same BridgeCall every transport makes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casement/result.hpp"
#include "platform.hpp"

namespace casement::transport {

// One request to one of the shell's own addresses, as the engine delivered it.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // as the engine reported them
  std::string body;
  // The engine handed over no body for the request: a call is refused rather than run
  // without its arguments.
  bool body_missing = false;
  std::string webview_label;
  std::string window_label;
  // The calling document, as the engine side reported it (platform::DocumentId).
  platform::DocumentId document{};
  bool top_document = false;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The call is dropped: the backend closes the request without any answer.
  bool drop = false;
};

// The names the bridge script sends and the preflight allows.
inline constexpr std::string_view kInvokeKeyHeader = "Casement-Invoke-Key";
// The calling document's token, on backends whose carrier learns it from the engine side;
// the backend reads it (and checks that it is the caller's: a document it knows, or one named
// in a request only its own script world can make, with the run's key), the adapter only
// lets it pass the CORS preflight.
inline constexpr std::string_view kDocumentHeader = "Casement-Document";

struct SchemeEndpoint {
  // The bridge's address on this backend; the command key follows it, percent-encoded.
  std::string bridge_address;
  // Bodies are read up to one byte past this, so that "too large" can be told apart.
  std::size_t max_payload_bytes = 0;
};

// Answers a request the engine routed to the shell's own addresses. Requests for the
// bridge's address are bridge calls; anything else (the shell's content address, which
// serves nothing in this shell) is answered 404 with an empty body, so that no such
// request ever goes on to the network.
HttpResponse answer_request(platform::Host& host, const HttpRequest& request,
                            const SchemeEndpoint& endpoint);

// Reads a request's body from the engine's stream: `read` fills at most `want` bytes of
// `buffer` and answers how many it did, 0 at the stream's end. Reads up to one byte past
// `limit`, so that the core can tell "too large" from "exactly at the limit" without this
// side holding more of the page's memory than that. A stream that fails fails the read: a
// call never runs on part of its arguments.
using BodyRead = std::function<Result<std::size_t>(char* buffer, std::size_t want)>;
Result<std::string> read_body(const BodyRead& read, std::size_t limit);

// Whether the request's Casement-Invoke-Key header is `key`, compared as the core compares
// keys (in a time that depends on the length of `key` alone). A backend whose engine hands
// over the headers before the body reads no body of a request for which this is false: the
// core drops such a call whatever it carries, so its body is never worth reading.
bool carries_key(const HttpRequest& request, std::string_view key);

// The request's header of that name, compared without regard to case; null when it has none.
const std::string* find_header(const HttpRequest& request, std::string_view name);

// The standard reason phrase of the statuses this transport answers with; never empty.
const char* reason_phrase(int status);

}  // namespace casement::transport
