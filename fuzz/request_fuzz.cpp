// Bridge requests as a backend delivers them: any method, address, headers, origin and
// body must get an answer (or a drop) without crashing, and never a success for a
// caller the grant refuses.
#include <string>

#include "core/bridge.hpp"
#include "fuzz_support.hpp"
#include "transport/custom_scheme.hpp"

namespace {

using fuzz_support::kKey;
using fuzz_support::take;

casement::detail::AppCore& core() { return fuzz_support::core("/tmp/casement-request-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  casement::transport::HttpRequest r;
  std::uint8_t flags = size ? data[0] : 0;
  if (size) {
    ++data;
    --size;
  }
  r.method = flags & 1 ? "POST" : take(data, size);
  r.url = "ipc://localhost/" + take(data, size);
  std::string origin = take(data, size);
  if (flags & 2) r.headers.emplace_back("Origin", origin);
  r.headers.emplace_back("Content-Type", flags & 4 ? "application/json" : take(data, size));
  r.headers.emplace_back("Casement-Invoke-Key", flags & 8 ? kKey : take(data, size));
  while (size > 0 && r.headers.size() < 8) {
    std::string name = take(data, size);
    r.headers.emplace_back(name, take(data, size));
  }
  r.body = take(data, size);
  r.window_label = flags & 16 ? "main" : "other";
  r.webview_label = r.window_label;
  r.document = {"fuzz-document"};

  auto answer = casement::transport::answer_request(
      core(), r, {"ipc://localhost/", casement::detail::kMaxBodyBytes});
  // A remote caller never gets a command's result.
  bool local_origin = false;
  if (flags & 2) {
    if (auto url = casement::Url::parse(origin)) {
      local_origin = (url->scheme() == "http" && url->host() == "localhost" &&
                      url->effective_port() == 3000) ||
                     (url->scheme() == "casement" &&
                      (url->host() == "localhost" || url->host() == "ipc.localhost"));
    }
  }
  // No document but the one that made it has channel data, so the fetch is no exception.
  if (!answer.drop && answer.status == 200 && !local_origin) std::abort();
  // Only a wrong key goes unanswered.
  const std::string* key = casement::transport::find_header(r, "Casement-Invoke-Key");
  if (answer.drop && key && *key == kKey) std::abort();
  return 0;
}
