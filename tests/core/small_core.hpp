#pragma once
// The library's core with every command group, on the headless backend, for the small
// application: calls reach it as the backends deliver them, as BridgeCall values.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "small_app.hpp"

namespace small_core {

using nlohmann::json;
using Kind = casement::platform::BridgeAnswer::Kind;

class SmallCore : public ::testing::Test {
 protected:
  // Makes the core; the grant admits `granted` from the app's own pages in `main`.
  void start(
      const std::vector<std::string>& granted,
      casement::SetupStep setup = [](casement::App&) -> casement::Result<void> { return {}; }) {
    start_with(small_app::context(granted), std::move(setup));
  }

  // Makes the core for a context the test has adjusted.
  void start_with(
      casement::Context context,
      casement::SetupStep setup = [](casement::App&) -> casement::Result<void> { return {}; }) {
    auto platform = std::make_unique<casement::memory::MemoryPlatform>();
    memory_ = platform.get();
    core_ = casement::make_core(std::move(context), kKey, std::move(platform), std::move(setup));
  }

  // Runs `body` inside the event loop, then closes every window.
  void run(const std::function<void()>& body) {
    memory_->post([&] {
      body();
      for (auto& [id, _] : std::map(memory_->windows())) memory_->close_window(id);
    });
    ASSERT_TRUE(core_->run().ok());
  }

  casement::platform::BridgeCall call_value(const std::string& key, const std::string& payload,
                                            const std::string& window = "main") {
    casement::platform::BridgeCall c;
    c.command = key;
    c.payload = payload;
    c.invoke_key = kKey;
    c.caller = small_app::kOrigin;
    c.webview_label = window;
    c.window_label = window;
    c.document = {"document-of-" + window};
    c.top_document = true;
    return c;
  }

  casement::platform::BridgeAnswer call(const std::string& key, const json& args,
                                        const std::string& window = "main") {
    return core_->on_bridge_call(call_value(key, args.dump(), window));
  }

  // The answer of a call that must succeed.
  json ok(const std::string& key, const json& args, const std::string& window = "main") {
    auto a = call(key, args, window);
    EXPECT_EQ(a.kind, Kind::Json) << key << " " << args.dump() << ": " << a.body;
    return a.kind == Kind::Json ? json::parse(a.body) : json();
  }

  // The rejection text of a call that must be refused.
  std::string refused(const std::string& key, const json& args,
                      const std::string& window = "main") {
    auto a = call(key, args, window);
    EXPECT_EQ(a.kind, Kind::Rejected) << key << " " << args.dump() << ": " << a.body;
    return a.body;
  }

  static constexpr const char* kKey = "0123456789abcdefghij";
  casement::memory::MemoryPlatform* memory_ = nullptr;
  std::unique_ptr<casement::detail::AppCore> core_;
};

}  // namespace small_core
