// The core's check of one bridge call, without any engine: the whole transport handler
// (headers, key, origin, grant, dispatch, answer) and the grant check alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/bridge.hpp"
#include "lib/run.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "transport/custom_scheme.hpp"
#include "transport/message.hpp"
#include "veskora_config.hpp"

namespace {

// The same key is given to make_core and sent as the Casement-Invoke-Key header by request() and
// by the message sender, so every benchmarked call presents the key the core was built with.
constexpr const char* kKey = "0123456789abcdefghij";
// Its base address matches the prefix request() puts on every URL, and it uses the core's own body
// limit.
const casement::transport::SchemeEndpoint kEndpoint{"ipc://localhost/",
                                                    casement::detail::kMaxBodyBytes};

// Builds the core once, on first use, through a function-local static. XDG_DATA_HOME is set before
// make_core so the core's data goes under /tmp, and on_ready runs before any call is answered.
// Every benchmark below shares this one core.
casement::detail::AppCore& core() {
  static auto instance = [] {
    setenv("XDG_DATA_HOME", "/tmp/casement-bench-data", 1);
    auto core =
        casement::make_core(std::move(veskora::build_context({})).value(), kKey,
                            std::make_unique<casement::memory::MemoryPlatform>(), veskora::setup);
    core->on_ready();
    return core;
  }();
  return *instance;
}

// key_path is the command key percent-encoded: "plugin%3Aapp%7Cversion" is "plugin:app|version",
// since %3A is ':' and %7C is '|'. Both labels are "main", and the body is an empty JSON object.
casement::transport::HttpRequest request(const char* key_path, const char* origin) {
  casement::transport::HttpRequest r;
  r.method = "POST";
  r.url = std::string("ipc://localhost/") + key_path;
  r.headers = {
      {"Origin", origin}, {"Content-Type", "application/json"}, {"Casement-Invoke-Key", kKey}};
  r.body = "{}";
  r.webview_label = r.window_label = "main";
  return r;
}

void BM_WholeCall_Version(benchmark::State& state) {
  // The request is built once outside the timed loop, so only answer_request is measured, with a
  // localhost:3000 origin.
  auto r = request("plugin%3Aapp%7Cversion", "http://localhost:3000");
  for (auto _ : state)
    benchmark::DoNotOptimize(casement::transport::answer_request(core(), r, kEndpoint));
}
BENCHMARK(BM_WholeCall_Version);

// The same call on the message transport, as the engine hands it over: one call, and a
// batch of ten.
void BM_WholeMessage_Version(benchmark::State& state) {
  // Uses the same origin, labels and key as the HTTP requests, so both transports time the same
  // call.
  const casement::transport::MessageSender sender{"http://localhost:3000", "main", "main", kKey, {"bench"}, true};
  const std::string call = R"({"id":1,"cmd":"plugin:app|version","kind":"json","payload":"{}"})";
  std::string batch = "[" + call;
  for (int i = 2; i <= 10; ++i)
    batch += R"(,{"id":)" + std::to_string(i) + R"(,"cmd":"plugin:app|version","kind":"json","payload":"{}"})";
  batch += "]";
  // state.range(0) picks the text: Arg(1) sends the single call and Arg(10) sends the ten-call
  // array built above.
  const std::string& text = state.range(0) == 1 ? call : batch;
  for (auto _ : state)
    benchmark::DoNotOptimize(casement::transport::answer_message(core(), text, sender));
}
BENCHMARK(BM_WholeMessage_Version)->Arg(1)->Arg(10);

// Calls a window command from an origin other than localhost:3000, so the handler takes its path
// for a caller outside the local origin.
void BM_WholeCall_RefusedRemote(benchmark::State& state) {
  auto r = request("plugin%3Awindow%7Cinner_size", "https://elsewhere.example");
  for (auto _ : state)
    benchmark::DoNotOptimize(casement::transport::answer_request(core(), r, kEndpoint));
}
BENCHMARK(BM_WholeCall_RefusedRemote);

// Only the grant lookup, with the origin already classed as Local and both labels "main". No URL
// or header parsing is included.
void BM_GrantCheck(benchmark::State& state) {
  const auto& grant = core().context().grant;
  for (auto _ : state)
    benchmark::DoNotOptimize(casement::detail::admitted_entries(
        grant, "plugin:window|inner_size", casement::detail::OriginClass::Local,
        "http://localhost:3000", "main", "main"));
}
BENCHMARK(BM_GrantCheck);

// The rules are built once. Each iteration times one URL parse, the origin classification and one
// key parse. The parse result is dereferenced without a check.
void BM_OriginAndKeyParse(benchmark::State& state) {
  casement::detail::OriginRules rules{*casement::Url::parse("http://localhost:3000/"),
                                      casement::platform::SchemeForm::OwnScheme,
                                      {"ipc"}};
  for (auto _ : state) {
    auto url = casement::Url::parse("http://localhost:3000");
    benchmark::DoNotOptimize(casement::detail::classify_origin(std::optional(*url), rules));
    benchmark::DoNotOptimize(casement::detail::parse_key("plugin:window|inner_size"));
  }
}
BENCHMARK(BM_OriginAndKeyParse);

}  // namespace

BENCHMARK_MAIN();
