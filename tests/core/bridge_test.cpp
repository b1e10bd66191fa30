// The bridge's acceptance, in its documented order, on the small application: the key, the
// caller's origin, the grant, the calling window, the group and the command, the arguments.
#include "small_core.hpp"

namespace {

using small_core::Kind;

class Bridge : public small_core::SmallCore {};

TEST_F(Bridge, JudgesEveryCallInItsOrder) {
  start({"plugin:app|version", "plugin:window|inner_size", "plugin:nope|x", "plugin:window|nope"});
  struct Case {
    const char* what;
    std::string key;
    std::string payload;
    std::string caller;
    std::string window;
    Kind kind;
    std::string body;
  };
  const std::string local = small_app::kOrigin;
  const std::vector<Case> cases = {
      {"granted", "plugin:app|version", "", local, "main", Kind::Json, "\"2.3.4\""},
      {"arguments read", "plugin:window|inner_size", "{}", local, "main", Kind::Json,
       R"({"height":480,"width":640})"},
      {"another port", "plugin:app|version", "", "http://localhost:3001", "main", Kind::Rejected,
       "Command plugin:app|version not allowed by ACL"},
      {"opaque origin", "plugin:app|version", "", "null", "main", Kind::Rejected,
       "Command plugin:app|version not allowed by ACL"},
      {"not granted", "plugin:app|name", "", local, "main", Kind::Rejected,
       "Command plugin:app|name not allowed by ACL"},
      {"another window", "plugin:app|version", "", local, "other", Kind::Rejected,
       "Command plugin:app|version not allowed by ACL"},
      {"not the shell's view", "plugin:app|version", "", local, "", Kind::Rejected,
       "Command plugin:app|version not allowed by ACL"},
      {"no such group", "plugin:nope|x", "", local, "main", Kind::Rejected,
       "plugin nope not found"},
      {"no such command", "plugin:window|nope", "", local, "main", Kind::Rejected,
       "Command nope not found"},
      {"no prefix", "greet", "", local, "main", Kind::Rejected, "Command greet not found"},
      {"no prefix, remote", "greet", "", "https://example.org", "main", Kind::Rejected,
       "Command greet not allowed by ACL"},
      {"no prefix, unknown window", "greet", "", local, "ghost", Kind::Rejected,
       "the calling window is not known"},
      {"body not JSON", "plugin:window|inner_size", "{nope", local, "main", Kind::Rejected,
       "invalid arguments for plugin:window|inner_size: the body is not valid JSON"},
      {"body not UTF-8", "plugin:window|inner_size", "{\"label\":\"\xff\"}", local, "main",
       Kind::Rejected,
       "invalid arguments for plugin:window|inner_size: the body is not valid UTF-8"},
      {"key not UTF-8", "plugin:app|\xc0", "", local, "main", Kind::Rejected,
       "the bridge call does not name a command"},
      // The channel-data fetch needs no grant; its own arguments are still judged.
      {"channel fetch", "plugin:__CASEMENT_CHAN__|fetch", "{}", "https://example.org", "main",
       Kind::Rejected, "the channel fetch needs the numeric `id` of its channel data"},
  };
  std::vector<casement::platform::BridgeAnswer> answers;
  run([&] {
    for (const auto& c : cases) {
      auto value = call_value(c.key, c.payload, c.window);
      value.caller = c.caller;
      answers.push_back(core_->on_bridge_call(value));
    }
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i].kind, cases[i].kind) << cases[i].what;
    EXPECT_EQ(answers[i].body, cases[i].body) << cases[i].what;
  }
}

TEST_F(Bridge, AForeignKeyIsDroppedWithoutAWord) {
  start({"plugin:app|version"});
  casement::platform::BridgeAnswer forged, big;
  std::string err;
  run([&] {
    auto value = call_value("plugin:app|version", "");
    value.invoke_key = "AAAAAAAAAAAAAAAAAAAA";
    testing::internal::CaptureStderr();
    forged = core_->on_bridge_call(value);
    err = testing::internal::GetCapturedStderr();
    big = core_->on_bridge_call(call_value("plugin:app|version", std::string((16 << 20) + 1, ' ')));
  });
  EXPECT_EQ(forged.kind, Kind::Dropped);
  EXPECT_TRUE(forged.body.empty());
  EXPECT_EQ(err,
            "casement: dropped a bridge call whose invoke key does not match this run's key\n");
  EXPECT_EQ(big.kind, Kind::Rejected);
  EXPECT_EQ(big.body, "the bridge call's body is too large: 16777217 bytes, the limit is 16777216");
}

}  // namespace
