// What a transport hands the core about who called: the origin of a document the engine names
// by its address, what the sender's bridge script says of its own document, and a call whose
// body the engine did not hand over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/custom_scheme.hpp"
#include "transport/message.hpp"

namespace {

using casement::transport::decode_call;
using casement::transport::sender_origin;

TEST(SenderOrigin, IsTheAddressOriginForHttpAndNullForEverythingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.veskora.com/candidates/42?tab=notes#top", "https://app.veskora.com"},
      {"https://app.veskora.com:443/", "https://app.veskora.com"},
      {"https://app.veskora.com:8443/", "https://app.veskora.com:8443"},
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://casement.localhost:80/", "http://casement.localhost"},
      {"http://casement.localhost:8080/x", "http://casement.localhost:8080"},
      {"HTTPS://App.Veskora.COM/", "https://app.veskora.com"},
      // Credentials in the address are no part of the origin.
      {"https://user:secret@app.veskora.com/", "https://app.veskora.com"},
      // Addresses that do not say which origin their document has.
      {"about:srcdoc", "null"},
      {"about:blank", "null"},
      {"data:text/html,<p>hi</p>", "null"},
      {"blob:https://app.veskora.com/5a8f0d2e-2f51-4d3a-9c1b-9a3a8f0b1c2d", "null"},
      {"file:///C:/Users/x/page.html", "null"},
      {"casement://localhost/", "null"},
      {"javascript:alert(1)", "null"},
      {"https:///nohost", "null"},
      {"", "null"},
      {"not a url", "null"},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(sender_origin(address), origin) << address;
}

TEST(MessageFormat, ReadsWhatTheSendersBridgeScriptSawOfItsDocument) {
  struct Case {
    const char* extra;
    bool opaque;
    bool frame;
  };
  const Case cases[] = {
      {"", false, false},
      {R"(,"opaque":true)", true, false},
      {R"(,"frame":true)", false, true},
      {R"(,"opaque":true,"frame":true)", true, true},
      {R"(,"opaque":false,"frame":false)", false, false},
      // Only a real true counts.
      {R"(,"opaque":"true","frame":1)", false, false},
  };
  for (const Case& c : cases) {
    std::string text =
        std::string(
            R"({"id":1,"cmd":"plugin:app|version","key":"k","kind":"json","payload":"{}")") +
        c.extra + "}";
    auto decoded = decode_call(text);
    ASSERT_TRUE(decoded.call.unreadable.empty()) << text;
    EXPECT_EQ(decoded.opaque_origin, c.opaque) << text;
    EXPECT_EQ(decoded.from_subframe, c.frame) << text;
  }
}

class RecordingHost final : public casement::platform::Host {
 public:
  void on_ready() override {}
  void on_window_destroyed(casement::platform::WindowId) override {}
  void on_menu_item_chosen(casement::platform::WindowId, casement::MenuId) override {}
  casement::platform::BridgeAnswer on_bridge_call(casement::platform::BridgeCall call) override {
    calls.push_back(std::move(call));
    return {casement::platform::BridgeAnswer::Kind::Json, "\"0.1.1\""};
  }
  std::vector<casement::platform::BridgeCall> calls;
};

TEST(CustomScheme, RefusesACallWhoseBodyTheEngineDidNotHandOver) {
  RecordingHost host;
  casement::transport::HttpRequest request;
  request.method = "POST";
  request.url = "http://ipc.localhost/plugin%3Aapp%7Cversion";
  request.headers = {{"Origin", "https://app.veskora.com"},
                     {"Content-Type", "application/json"},
                     {"Casement-Invoke-Key", "k"}};
  request.body_missing = true;
  const casement::transport::SchemeEndpoint endpoint{"http://ipc.localhost/", 1024};
  auto refused = casement::transport::answer_request(host, request, endpoint);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            "the bridge call's arguments did not reach the shell: the engine handed over no "
            "request body");
  EXPECT_TRUE(host.calls.empty()) << "the command never ran";
  bool readable = false;
  for (const auto& [name, value] : refused.headers)
    readable =
        readable || (name == "Access-Control-Allow-Origin" && value == "https://app.veskora.com");
  EXPECT_TRUE(readable) << "the page can read why";

  request.body_missing = false;
  request.body = "{}";
  EXPECT_EQ(casement::transport::answer_request(host, request, endpoint).status, 200);
  EXPECT_EQ(host.calls.size(), 1u);
}

}  // namespace
