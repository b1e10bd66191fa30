// The message transport's format: calls decoded into the core's call value and answered by
// the real core, and the base64 that carries raw bytes both ways.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "transport/message.hpp"

namespace {

using casement::transport::base64_decode;
using casement::transport::base64_encode;
using casement::transport::decode_call;
using casement::transport::encode_answer;
using nlohmann::json;

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // RFC 4648's test vectors, and every byte value.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded);
    EXPECT_EQ(base64_decode(coded), plain);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "Zg=A", "Zm 9v"})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

TEST(MessageFormat, DecodesACallOrSaysWhyNot) {
  auto ok =
      decode_call(R"({"id":7,"cmd":"plugin:image|new","key":"k","kind":"bytes","payload":"AAEC"})");
  ASSERT_EQ(ok.id, 7u);
  ASSERT_TRUE(ok.call.unreadable.empty());
  EXPECT_EQ(ok.call.command, "plugin:image|new");
  EXPECT_EQ(ok.call.invoke_key, "k");
  EXPECT_EQ(ok.call.payload, std::string("\0\1\2", 3));
  EXPECT_EQ(ok.call.payload_kind, casement::platform::PayloadKind::Bytes);
  EXPECT_EQ(ok.call.transport, casement::platform::BridgeTransport::Message);
  // What the engine reports about the sender is never read from the message.
  EXPECT_TRUE(ok.call.caller.empty());

  // No id, or no key: nothing can or may be answered. With both, what cannot be read is the
  // call's rejection, which the core gives once the key is right.
  struct Case {
    std::string text;
    bool answerable;
    const char* refusal;
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"not json", false, ""},
      {R"([1,2])", false, ""},
      {R"({"cmd":"x","key":"k","kind":"json","payload":"{}"})", false, ""},
      {R"({"id":-1,"cmd":"x","key":"k","kind":"json","payload":"{}"})", false, ""},
      {R"({"id":1,"cmd":"x","kind":"json","payload":"{}"})", false, ""},
      {R"({"id":1,"cmd":"x","key":7,"kind":"json","payload":"{}"})", false, ""},
      {R"({"id":1,"cmd":"x","kind":"xml","payload":"\u"})", false, ""},
      {R"({"id":1,"key":"k","kind":"json","payload":)" + deep + "}", false, ""},
      {R"({"id":1,"key":"k","kind":"json","payload":"{}"})", true,
       "the bridge message lacks its command, kind or payload"},
      {R"({"id":1,"cmd":"x","key":"k","kind":"xml","payload":"{}"})", true,
       "the bridge message lacks its command, kind or payload"},
      {R"({"id":1,"cmd":"x","key":"k","kind":"json","payload":{}})", true,
       "the bridge message lacks its command, kind or payload"},
      {R"({"id":1,"cmd":"x","key":"k","kind":"bytes","payload":"A"})", true,
       "the bridge message's payload is not valid base64"},
  };
  for (const auto& c : cases) {
    auto d = decode_call(c.text);
    EXPECT_EQ(d.id.has_value(), c.answerable) << c.text;
    if (c.answerable) {
      EXPECT_EQ(d.call.unreadable, c.refusal) << c.text;
    }
  }
  // A lone surrogate in a command key is read as the replacement character: the call is
  // refused by its key alone, as any unknown key is.
  auto lone = decode_call(R"({"id":1,"cmd":"plugin:app|name\uD800","key":"k","kind":"json","payload":"{}"})");
  ASSERT_TRUE(lone.id);
  EXPECT_EQ(lone.call.command, "plugin:app|name\xEF\xBF\xBD");
  // A pair stays what it is.
  auto pair = decode_call(R"({"id":1,"cmd":"a\uD83D\uDE00","key":"k","kind":"json","payload":"{}"})");
  EXPECT_EQ(pair.call.command, "a\xF0\x9F\x98\x80");
}

TEST(MessageFormat, AnswersNameTheirCall) {
  using Kind = casement::platform::BridgeAnswer::Kind;
  EXPECT_EQ(json::parse(encode_answer(3, {Kind::Json, R"({"a":[1,"x"]})"})),
            json::parse(R"({"id":3,"kind":"json","body":{"a":[1,"x"]}})"));
  EXPECT_EQ(json::parse(encode_answer(4, {Kind::Bytes, std::string("\xff\0", 2)})),
            json::parse(R"({"id":4,"kind":"bytes","body":"/wA="})"));
  EXPECT_EQ(json::parse(encode_answer(5, {Kind::Rejected, "Command \"x\" not allowed by ACL"})),
            json::parse(R"({"id":5,"kind":"rejected","body":"Command \"x\" not allowed by ACL"})"));
}

class MessageCalls : public bridge_fixture::CoreTest {};

// The same acceptance rule as on the other transport: the caller's origin and labels come
// from the backend, the key from the call.
TEST_F(MessageCalls, TheCoreJudgesThemLikeAnyCall) {
  struct Case {
    std::string message;
    std::string caller;
    std::string answer;
  };
  const std::string key = kKey;
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"plugin:app|version","key":")" + key + R"(","kind":"json","payload":"{}"})",
       "http://localhost:3000", R"({"id":1,"kind":"json","body":"0.1.1"})"},
      {R"({"id":2,"cmd":"plugin:app|version","key":")" + key + R"(","kind":"json","payload":""})",
       "http://localhost:3000", R"({"id":2,"kind":"json","body":"0.1.1"})"},
      {R"({"id":3,"cmd":"plugin:app|version","key":")" + key + R"(","kind":"json","payload":"{}"})",
       "null",
       R"({"id":3,"kind":"rejected","body":"Command plugin:app|version not allowed by ACL"})"},
      {R"({"id":4,"cmd":"plugin:app|version","key":")" + key + R"(","kind":"json","payload":"{}"})",
       "", R"({"id":4,"kind":"rejected","body":"Command plugin:app|version not allowed by ACL"})"},
  };
  std::vector<std::string> answers;
  inside_loop([&] {
    for (const auto& c : cases) {
      auto decoded = decode_call(c.message);
      ASSERT_TRUE(decoded.call.unreadable.empty()) << c.message;
      decoded.call.caller = c.caller;
      decoded.call.window_label = decoded.call.webview_label = "main";
      answers.push_back(encode_answer(*decoded.id, core_->on_bridge_call(decoded.call)));
    }
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(json::parse(answers[i]), json::parse(cases[i].answer)) << cases[i].message;
}

// A message as the Linux backend takes it from its web process extension, answered through
// the real core: the origin, the labels and the key are the backend's; the calls carry no
// key of their own.
TEST_F(MessageCalls, AMessageFromTheExtensionIsAnsweredOrDroppedByTheCore) {
  using casement::transport::answer_message;
  using casement::transport::MessageSender;
  auto call = [](int id) {
    return json{{"id", id}, {"cmd", "plugin:app|version"}, {"kind", "json"}, {"payload", "{}"}};
  };
  // A batch is the calls a page made together, in one message; the key is the one the
  // backend vouches for.
  struct Message {
    std::string key;
    std::string calls;
  };
  auto message = [](const std::string& key, const json& calls) { return Message{key, calls.dump()}; };
  json with_own_key = call(9);
  with_own_key["key"] = "00000000000000000000";
  json with_right_own_key = call(9);
  with_right_own_key["key"] = kKey;
  struct Case {
    std::string name;
    Message text;
    MessageSender sender;  // the origin and the key come from the message
    std::optional<std::string> answer;
  };
  const MessageSender main{{}, "main", "main", {}, {"main-document"}, true};
  const std::vector<Case> cases = {
      {"the CRM's page", message(kKey, call(9)), main, R"({"id":9,"kind":"json","body":"0.1.1"})"},
      // A page never holds the key on this transport; a message with another one is
      // dropped all the same, and gets no answer at all.
      {"a wrong key", message("00000000000000000000", call(9)), main, std::nullopt},
      {"no key", message("", call(9)), main, std::nullopt},
      // What a page script writes into a call cannot stand for the world's key, either way.
      {"a call's own key is not read", message(kKey, with_own_key), main,
       R"({"id":9,"kind":"json","body":"0.1.1"})"},
      {"nor does a call's own right key make up for a wrong world key",
       message("00000000000000000000", with_right_own_key), main, std::nullopt},
      {"a view that is none of the shell's",
       message(kKey, call(9)),
       {},
       R"({"id":9,"kind":"rejected","body":"Command plugin:app|version not allowed by ACL"})"},
      {"a message that is no call but has an id", message(kKey, json{{"id", 4}}), main,
       R"({"id":4,"kind":"rejected","body":"the bridge message lacks its command, kind or payload"})"},
      {"a message without an id", message(kKey, json::object()), main, std::nullopt},
      {"a batch: answers in order, the call without an id left out",
       message(kKey, {call(1), json{{"id", 3}}, 7, json::object(), call(5)}),
       main,
       R"([{"id":1,"kind":"json","body":"0.1.1"},)"
       R"({"id":3,"kind":"rejected","body":"the bridge message lacks its command, kind or payload"},)"
       R"({"id":5,"kind":"json","body":"0.1.1"}])"},
      {"a batch from a view that is none of the shell's",
       message(kKey, json::array({call(1)})),
       {},
       R"([{"id":1,"kind":"rejected","body":"Command plugin:app|version not allowed by ACL"}])"},
      {"a batch with nothing to answer", message("wrong", {call(1), call(2)}), main,
       std::nullopt},
      {"an empty batch", message(kKey, json::array()), main, std::nullopt},
  };
  std::vector<std::optional<std::string>> answers;
  inside_loop([&] {
    for (const auto& c : cases) {
      MessageSender sender = c.sender;
      sender.caller = "http://localhost:3000";
      sender.invoke_key = c.text.key;
      auto answer = answer_message(*core_, c.text.calls, sender);
      ASSERT_TRUE(answer.ok()) << c.name;
      answers.push_back(std::move(answer).value());
    }
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(answers[i].has_value(), cases[i].answer.has_value()) << cases[i].name;
    if (answers[i]) {
      EXPECT_EQ(json::parse(*answers[i]), json::parse(*cases[i].answer)) << cases[i].name;
    }
  }
}

// A host whose command "boom" throws, as a command's fault would reach the transport.
struct ThrowingHost : casement::platform::Host {
  void on_ready() override {}
  void on_window_destroyed(casement::platform::WindowId) override {}
  void on_menu_item_chosen(casement::platform::WindowId, casement::MenuId) override {}
  casement::platform::BridgeAnswer on_bridge_call(casement::platform::BridgeCall call) override {
    if (call.command == "boom") throw std::runtime_error("the command broke");
    return {casement::platform::BridgeAnswer::Kind::Json, "\"" + call.command + "\""};
  }
};

TEST(BatchMessage, ACallThatFailsInTheShellFailsAloneInItsBatch) {
  using casement::transport::answer_message;
  ThrowingHost host;
  auto call = [](int id, const char* cmd) {
    return json{{"id", id}, {"cmd", cmd}, {"key", "k"}, {"kind", "json"}, {"payload", "{}"}};
  };
  auto answer =
      answer_message(host, json::array({call(1, "a"), call(2, "boom"), call(3, "c")}).dump(),
                     {"http://localhost:3000", "main", "main", {}});
  ASSERT_TRUE(answer.ok() && *answer);
  EXPECT_EQ(json::parse(**answer),
            json::parse(R"([{"id":1,"kind":"json","body":"a"},)"
                        R"({"id":2,"kind":"failed","body":"the shell failed to answer the call"},)"
                        R"({"id":3,"kind":"json","body":"c"}])"));
  // A single call's failure is the backend's to report, as a failed message.
  EXPECT_THROW(
      answer_message(host, call(2, "boom").dump(), {"http://localhost:3000", "main", "main", {}}),
      std::runtime_error);
}

}  // namespace
