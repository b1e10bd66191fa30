#pragma once
// The real core on the headless backend, called through its transport handler the way a
// backend delivers a page's bridge call from the CRM page in `main`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/bridge.hpp"
#include "lib/run.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "transport/custom_scheme.hpp"
#include "veskora_config.hpp"

namespace bridge_fixture {

struct Answer {
  int status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class CoreTest : public ::testing::Test {
 protected:
  // Environment variables the test sets; the old values come back afterwards.
  void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_env_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  void SetUp() override {
    char tmpl[] = "/tmp/veskora-core-XXXXXX";
    scratch_ = mkdtemp(tmpl);
    set_env("XDG_DATA_HOME", (scratch_ / "data").string());
  }

  // Builds the core from the product's own context; call after the environment is set.
  void start() {
    auto context = veskora::build_context({});
    ASSERT_TRUE(context.ok());
    auto platform = std::make_unique<casement::memory::MemoryPlatform>();
    memory_ = platform.get();
    core_ =
        casement::make_core(std::move(context).value(), kKey, std::move(platform), veskora::setup);
  }

  void TearDown() override {
    core_.reset();
    for (const auto& [name, value] : saved_env_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::filesystem::remove_all(scratch_);
  }

  // Runs the loop, does `work` inside it (where calls are made), then closes the window.
  void inside_loop(const std::function<void()>& work) {
    if (!core_) start();
    memory_->post([&] {
      work();
      for (auto& [id, _] : std::map(memory_->windows())) memory_->close_window(id);
    });
    EXPECT_TRUE(core_->run().ok());
  }

  // One bridge call of `key` (e.g. "plugin:path|join") with a JSON body, from main.
  Answer call(const std::string& key, const nlohmann::json& args) {
    casement::transport::HttpRequest r;
    r.method = "POST";
    std::string path;
    for (char c : key) {
      if (c == ':')
        path += "%3A";
      else if (c == '|')
        path += "%7C";
      else
        path += c;
    }
    r.url = "ipc://localhost/" + path;
    r.headers = {{"Origin", "http://localhost:3000"},
                 {"Content-Type", "application/json"},
                 {"Casement-Invoke-Key", kKey}};
    r.body = args.dump();
    r.webview_label = "main";
    r.window_label = "main";
    auto response = casement::transport::answer_request(*core_, r, kEndpoint);
    return Answer{response.status, response.body};
  }

  static constexpr const char* kKey = "0123456789abcdefghij";
  inline static const casement::transport::SchemeEndpoint kEndpoint{
      "ipc://localhost/", casement::detail::kMaxBodyBytes};
  std::filesystem::path scratch_;
  casement::memory::MemoryPlatform* memory_ = nullptr;
  std::unique_ptr<casement::detail::AppCore> core_;

 private:
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace bridge_fixture
