/*
 * Answers bridge calls that arrive as HTTP requests on a custom scheme. answer_request checks the
 * address, the method and the required headers, decodes the command key from the path, and fills a
 * BridgeCall for the host. It then turns the host's answer into an HttpResponse carrying CORS
 * headers for the calling origin. read_body gathers a request body up to a cap, and header lookups
 * ignore case.
 */
#include "transport/custom_scheme.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "casement/url.hpp"
#include "core/bridge.hpp"
#include "core/text.hpp"

namespace casement::transport {
namespace {

// Header names and methods are matched without ASCII case; unequal lengths fail at once.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

HttpResponse text_response(int status, std::string text) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

// The command key is the address's path after the bridge's own address, percent-encoded
// by the page.
std::optional<std::string> command_key(const HttpRequest& request) {
  auto url = Url::parse(request.url);
  if (!url) return std::nullopt;
  std::string_view path = url->path();
  // Drops one leading slash, so the path "/plugin%3Aapp%7Cversion" decodes to
  // "plugin:app|version".
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  bool decoded = false;
  std::string key = percent_decode(path, decoded);
  // A malformed escape, or decoded bytes that are not UTF-8, mean the address names no command.
  if (!decoded || !is_valid_utf8(key)) return std::nullopt;
  return key;
}

}  // namespace

// Any status not listed here reads as "Internal Server Error".
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    default:
      return "Internal Server Error";
  }
}

// Reads at most limit + 1 bytes, so the caller can tell a body over the limit from one exactly at
// it without reading the rest; with a limit of 10 it stops at 11 bytes.
Result<std::string> read_body(const BodyRead& read, std::size_t limit) {
  std::string body;
  std::vector<char> buffer(64 * 1024);
  const std::size_t read_limit = limit + 1;
  while (body.size() < read_limit) {
    // Each read asks for no more than 64 KiB and no more than what is left below the cap.
    auto got = read(buffer.data(), std::min(buffer.size(), read_limit - body.size()));
    if (!got) return got.take_error();
    // A read of 0 bytes marks the end of the body.
    if (*got == 0) break;
    body.append(buffer.data(), std::min(*got, read_limit - body.size()));
  }
  return body;
}

// Returns the first header whose name matches; the pointer lives only as long as the request.
const std::string* find_header(const HttpRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

bool carries_key(const HttpRequest& request, std::string_view key) {
  const std::string* given = find_header(request, kInvokeKeyHeader);
  return given && detail::same_key(*given, key);
}

HttpResponse answer_request(platform::Host& host, const HttpRequest& request,
                            const SchemeEndpoint& endpoint) {
  if (!request.url.starts_with(endpoint.bridge_address)) {
    // An empty document of the shell's own: a frame sent here shows nothing, and nothing
    // of anyone else's.
    return text_response(404, "");
  }

  const std::string* origin = find_header(request, "Origin");
  // Echoes the request's own Origin rather than a wildcard, and adds Vary so caches keep answers
  // apart per origin.
  auto with_cors = [&](HttpResponse r) {
    // The calling page may read its own answer or refusal, whatever it says.
    if (origin) {
      r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
      r.headers.emplace_back("Vary", "Origin");
    }
    return r;
  };

  // Answers the preflight with 204 without reaching the host, allowing the headers the bridge
  // sends; browsers may cache it for 600 seconds.
  if (iequals(request.method, "OPTIONS")) {
    HttpResponse r;
    r.status = 204;
    r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers",
                           "Content-Type, " + std::string(kInvokeKeyHeader) + ", " +
                               std::string(kDocumentHeader));
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    return with_cors(std::move(r));
  }
  if (!iequals(request.method, "POST"))
    return with_cors(text_response(405, "only POST and OPTIONS are allowed"));

  // The engine sets Origin on every request a page makes; a request without it cannot be
  // attributed to a document and is never taken as the application's own.
  std::vector<std::string> missing;
  // Names every missing header at once, so a request lacking two gets "the bridge call lacks the
  // required headers Origin, Content-Type".
  for (std::string_view required :
       {std::string_view("Origin"), std::string_view("Content-Type"), kInvokeKeyHeader})
    if (!find_header(request, required)) missing.emplace_back(required);
  if (!missing.empty()) {
    std::string text = "the bridge call lacks the required header";
    text += missing.size() > 1 ? "s " : " ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    return with_cors(text_response(400, text));
  }

  auto key = command_key(request);
  if (!key)
    return with_cors(text_response(400, "the bridge call's address does not name a command"));
  if (request.body_missing)
    return with_cors(text_response(400,
                                   "the bridge call's arguments did not reach the shell: the "
                                   "engine handed over no request body"));

  // The header check above has already ensured that Content-Type, the key header and Origin are
  // present.
  const std::string& content_type = *find_header(request, "Content-Type");
  platform::BridgeCall call;
  call.transport = platform::BridgeTransport::CustomScheme;
  call.command = std::move(*key);
  call.payload = request.body;
  // Compares only the first 16 characters, so "application/json; charset=utf-8" still counts as
  // JSON; any other type is passed on as bytes.
  call.payload_kind = content_type.substr(0, 16) == "application/json"
                          ? platform::PayloadKind::Json
                          : platform::PayloadKind::Bytes;
  call.invoke_key = *find_header(request, kInvokeKeyHeader);
  call.caller = *origin;
  call.webview_label = request.webview_label;
  call.window_label = request.window_label;
  call.document = request.document;
  call.top_document = request.top_document;
  // Measured before the payload moves into the host call; the size only chooses the status a
  // rejection gets.
  bool too_large = call.payload.size() > endpoint.max_payload_bytes;

  platform::BridgeAnswer answer = host.on_bridge_call(std::move(call));
  HttpResponse r;
  switch (answer.kind) {
    case platform::BridgeAnswer::Kind::Dropped:
      // Sends no status, headers or body: the transport closes the call without an answer.
      r.drop = true;
      return r;
    case platform::BridgeAnswer::Kind::Rejected:
      // A rejected oversized payload gets 413 and any other rejection gets 400, with the host's
      // text as the body.
      return with_cors(text_response(too_large ? 413 : 400, std::move(answer.body)));
    case platform::BridgeAnswer::Kind::Bytes:
      r.headers.emplace_back("Content-Type", "application/octet-stream");
      break;
    case platform::BridgeAnswer::Kind::Json:
      r.headers.emplace_back("Content-Type", "application/json");
      break;
  }
  r.body = std::move(answer.body);
  return with_cors(std::move(r));
}

}  // namespace casement::transport
