// The bridge's acceptance, in its documented order, on the small application: the key, the
// caller's origin, the grant, the calling window, the group and the command, the arguments.
#include "small_core.hpp"

namespace {

using small_core::Kind;

// The fixture adds nothing to SmallCore: each test here reaches the core through its start, run
// and call_value, with the key kKey and the caller set to the app's own origin.
class Bridge : public small_core::SmallCore {};

TEST_F(Bridge, JudgesEveryCallInItsOrder) {
  // Two granted keys name no real group or command, so "no such group" and "no such command" pass
  // the grant and are refused later, by lookup; "plugin:app|name" is left out, so it is refused at
  // the grant itself.
  start({"plugin:app|version", "plugin:window|inner_size", "plugin:nope|x", "plugin:window|nope"});
  // `what` labels a failing case; key, payload, caller and window fill the BridgeCall; kind and
  // body are the answer expected for it.
  struct Case {
    const char* what;
    std::string key;
    std::string payload;
    std::string caller;
    std::string window;
    Kind kind;
    std::string body;
  };
  // The origin the grant admits; "another port" differs from it only in its port, 3001 against
  // 3000, and is refused like any other origin.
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
      // The channel-data fetch needs no grant, and fetches nothing that is not the caller's:
      // refused as the grant refuses, whatever is wrong with it.
      {"channel fetch", "plugin:__CASEMENT_CHAN__|fetch", "{}", "https://example.org", "main",
       Kind::Rejected, "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"},
      {"channel fetch of no data", "plugin:__CASEMENT_CHAN__|fetch", R"({"id":"abc"})", local,
       "main", Kind::Rejected, "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"},
      {"channel fetch from no window", "plugin:__CASEMENT_CHAN__|fetch", R"({"id":"abc"})",
       local, "", Kind::Rejected, "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"},
      // Nesting is judged before the arguments are parsed; a lone surrogate is the
      // replacement character, as an engine's text encoding makes it.
      {"nested too deep", "plugin:window|inner_size", std::string(129, '[') + std::string(129, ']'),
       local, "main", Kind::Rejected,
       "invalid arguments for plugin:window|inner_size: the JSON is nested deeper than 128 "
       "levels"},
      {"nested as deep as allowed", "plugin:window|inner_size",
       R"({"label":)" + std::string(127, '[') + std::string(127, ']') + "}", local, "main",
       Kind::Rejected, "invalid argument `label`: expected a string"},
      {"brackets in strings do not count", "plugin:window|inner_size",
       R"({"label":")" + std::string(40, '[') + std::string(300, '{') + R"("})", local, "main",
       Kind::Rejected, "window not found: " + std::string(40, '[') + std::string(24, '{')},
      {"a lone surrogate", "plugin:window|inner_size", R"({"label":"\uD800"})", local, "main",
       Kind::Rejected, "window not found: \xEF\xBF\xBD"},
  };
  // Answers are gathered inside the event loop and checked only after run returns, once every
  // window is closed.
  std::vector<casement::platform::BridgeAnswer> answers;
  run([&] {
    for (const auto& c : cases) {
      // call_value labels both the web view and the window with `window`, so the empty label of
      // "not the shell's view" and the unknown "ghost" reach the core through both fields.
      auto value = call_value(c.key, c.payload, c.window);
      // call_value always sets the app's origin as caller, so each case's own caller has to be put
      // in afterwards.
      value.caller = c.caller;
      answers.push_back(core_->on_bridge_call(value));
    }
  });
  // Asserted rather than expected, so a short list ends the test before the loop indexes past its
  // end.
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i].kind, cases[i].kind) << cases[i].what;
    EXPECT_EQ(answers[i].body, cases[i].body) << cases[i].what;
  }
}

// Whatever else is wrong with a call, a wrong key is all it is judged by: no answer at all.
TEST_F(Bridge, NothingButTheKeyIsReadOfACallWithAnotherKey) {
  start({"plugin:app|version"});
  std::vector<casement::platform::BridgeAnswer> answers;
  std::string err;
  run([&] {
    std::vector<casement::platform::BridgeCall> calls;
    // Each key differs from kKey, twenty characters, in one way: empty, one short, one long, first
    // character changed, last character's case changed.
    for (std::string key : {"", "0123456789abcdefghi", "0123456789abcdefghijk",
                            "1123456789abcdefghij", "0123456789abcdefghiJ"}) {
      // Every call also carries a fault of its own; the drops show that the key is judged before
      // any of them.
      auto unreadable = call_value("plugin:app|version", "");
      unreadable.unreadable = "the bridge message lacks its command, kind or payload";
      // One byte over the limit: 16 << 20 is 16777216.
      auto big = call_value("plugin:app|version", std::string((16 << 20) + 1, ' '));
      auto deep = call_value("plugin:app|version", std::string(5000, '['));
      auto bad_key = call_value("plugin:app|\xc0", "");
      // Four calls for each of five keys: the twenty answers asserted below.
      for (auto* c : {&unreadable, &big, &deep, &bad_key}) {
        c->invoke_key = key;
        calls.push_back(*c);
      }
    }
    // Captured only around the calls, so `err` holds nothing but what judging them writes.
    testing::internal::CaptureStderr();
    for (const auto& c : calls) answers.push_back(core_->on_bridge_call(c));
    err = testing::internal::GetCapturedStderr();
  });
  ASSERT_EQ(answers.size(), 20u);
  for (const auto& a : answers) {
    EXPECT_EQ(a.kind, Kind::Dropped) << a.body;
    EXPECT_TRUE(a.body.empty());
  }
  // One line for the first; the rest are counted, not written, within the report interval.
  EXPECT_EQ(err,
            "casement: dropped a bridge call whose invoke key does not match this run's key\n");
}

TEST(BridgeKey, ComparedWholeAndOnlyWhole) {
  using casement::detail::same_key;
  EXPECT_TRUE(same_key("0123456789abcdefghij", "0123456789abcdefghij"));
  for (const char* other : {"", "0", "0123456789abcdefghi", "0123456789abcdefghijj",
                            "x123456789abcdefghij", "0123456789abcdefghiX"})
    EXPECT_FALSE(same_key(other, "0123456789abcdefghij")) << other;
  // The explicit length keeps the trailing NUL inside the string, so a key equal to kKey up to one
  // extra byte is refused; a comparison that stopped at the first NUL would accept it.
  EXPECT_FALSE(same_key(std::string("0123456789abcdefghij\0", 21), "0123456789abcdefghij"));
}

TEST_F(Bridge, AForeignKeyIsDroppedWithoutAWord) {
  start({"plugin:app|version"});
  casement::platform::BridgeAnswer forged, big;
  std::string err;
  run([&] {
    auto value = call_value("plugin:app|version", "");
    // Twenty characters like kKey, so the drop comes from the contents, not the length.
    value.invoke_key = "AAAAAAAAAAAAAAAAAAAA";
    testing::internal::CaptureStderr();
    forged = core_->on_bridge_call(value);
    err = testing::internal::GetCapturedStderr();
    // This call keeps call_value's own key, so unlike the same oversized body under a wrong key,
    // it passes the key check and is refused with its size: 16777217 bytes against 16777216.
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
