// Bridge requests as a backend delivers them: any method, address, headers, origin and
// body must get an answer (or a drop) without crashing, and never a success for a
// caller the grant refuses.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/bridge.hpp"
#include "lib/run.hpp"
#include "memory/memory_platform.hpp"
#include "shell.hpp"
#include "transport/custom_scheme.hpp"
#include "veskora_config.hpp"

namespace {

constexpr const char* kKey = "0123456789abcdefghij";

casement::detail::AppCore& core() {
  static std::unique_ptr<casement::detail::AppCore> instance = [] {
    setenv("XDG_DATA_HOME", "/tmp/casement-request-fuzz", 1);
    auto context = veskora::build_context({});
    auto core =
        casement::make_core(std::move(context).value(), kKey,
                            std::make_unique<casement::memory::MemoryPlatform>(), veskora::setup);
    core->on_ready();
    return core;
  }();
  return *instance;
}

// Splits the input at 0xFF bytes into the request's fields.
std::string take(const std::uint8_t*& data, std::size_t& size) {
  std::string field;
  while (size > 0 && *data != 0xFF) {
    field.push_back(static_cast<char>(*data));
    ++data;
    --size;
  }
  if (size > 0) {
    ++data;
    --size;
  }
  return field;
}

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
  if (!answer.drop && answer.status == 200 && !local_origin &&
      r.url.find("__CASEMENT_CHAN__") == std::string::npos)
    std::abort();
  return 0;
}
