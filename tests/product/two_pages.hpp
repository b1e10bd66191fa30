#pragma once
// Two pages on the real core with the headless backend: windows `main` and `other`, each
// with its own web view, both admitted by the grant, so that a test can show what one page
// cannot do to the other's resources. Calls go through the core's transport handler the
// way a backend delivers them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge.hpp"
#include "lib/run.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "transport/custom_scheme.hpp"
#include "veskora_config.hpp"

namespace two_pages {

using nlohmann::json;

struct Reply {
  int status = 0;
  json value;        // the answer, when status is 200
  std::string text;  // the rejection text otherwise
};

class TwoPages : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veskora-pages-XXXXXX";
    scratch_ = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_DATA_HOME");
    saved_data_home_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
    auto context = veskora::build_context({});
    ASSERT_TRUE(context.ok());
    casement::WindowConfig second = context->config.windows.at(0);
    second.label = "other";
    context->config.windows.push_back(second);
    for (auto& [key, entries] : context->grant.allowed)
      for (auto& entry : entries) entry.windows.push_back("other");
    auto platform = std::make_unique<casement::memory::MemoryPlatform>();
    memory_ = platform.get();
    core_ =
        casement::make_core(std::move(context).value(), kKey, std::move(platform), veskora::setup);
  }

  void TearDown() override {
    core_.reset();
    if (saved_data_home_)
      setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(scratch_);
  }

  // Runs `body` inside the event loop, then closes every window.
  void run(const std::function<void()>& body) {
    memory_->post([&] {
      body();
      for (auto& [id, _] : std::map(memory_->windows())) memory_->close_window(id);
    });
    ASSERT_TRUE(core_->run().ok());
  }

  // The document each window shows, as its backend names it; a test navigates a window by
  // giving it another.
  std::map<std::string, std::string> shown_document_{{"main", "main-document-1"},
                                                     {"other", "other-document-1"}};
  casement::platform::DocumentId document_of(const std::string& window) {
    return {shown_document_[window]};
  }

  // `key` is the whole command key, e.g. "plugin:menu|new".
  Reply call(const std::string& key, const json& args, const std::string& window = "main") {
    casement::transport::HttpRequest r;
    r.method = "POST";
    std::string path;
    for (char c : key) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
    r.url = "ipc://localhost/" + path;
    r.headers = {{"Origin", "http://localhost:3000"},
                 {"Content-Type", "application/json"},
                 {"Casement-Invoke-Key", kKey}};
    r.body = args.dump();
    r.webview_label = window;
    r.window_label = window;
    r.document = document_of(window);
    r.top_document = true;
    auto answer = casement::transport::answer_request(*core_, r, kEndpoint);
    Reply reply{answer.status, nullptr, answer.body};
    if (answer.status == 200) reply.value = json::parse(answer.body);
    return reply;
  }

  // The answer of a call that must succeed.
  json ok(const std::string& key, const json& args, const std::string& window = "main") {
    Reply r = call(key, args, window);
    EXPECT_EQ(r.status, 200) << key << " " << args.dump() << ": " << r.text;
    return r.value;
  }

  casement::memory::WindowRecord& native(const std::string& label) {
    for (auto& [id, w] : memory_->windows())
      if (w.label == label) return w;
    throw std::runtime_error("no window " + label);
  }

  // 0 once the window is gone.
  casement::platform::WindowId id_of(const std::string& label) {
    for (auto& [id, w] : memory_->windows())
      if (w.label == label) return id;
    return 0;
  }

  // Callback deliveries the page in window `label` received, in order: (callback, payload);
  // those of one document only when it is named.
  std::vector<std::pair<std::uint32_t, json>> deliveries(const std::string& label,
                                                         const std::string& document = {}) {
    std::vector<std::pair<std::uint32_t, json>> out;
    for (const auto& d : native(label).deliveries)
      if (document.empty() || d.document.token == document)
        out.emplace_back(d.callback, json::parse(d.payload));
    return out;
  }

  static constexpr const char* kKey = "0123456789abcdefghij";
  inline static const casement::transport::SchemeEndpoint kEndpoint{
      "ipc://localhost/", casement::detail::kMaxBodyBytes};
  std::filesystem::path scratch_;
  std::optional<std::string> saved_data_home_;
  casement::memory::MemoryPlatform* memory_ = nullptr;
  std::unique_ptr<casement::detail::AppCore> core_;
};

}  // namespace two_pages
