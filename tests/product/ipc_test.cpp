// Bridge calls through the core's transport handler, as a backend delivers them, on the
// real core with the headless backend.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bridge.hpp"
#include "lib/run.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "transport/custom_scheme.hpp"
#include "transport/page_script.hpp"
#include "veskora_config.hpp"

namespace {

using casement::transport::HttpRequest;
using casement::transport::HttpResponse;

// The fixture builds a real core over a MemoryPlatform for each test, with its data home in a
// fresh scratch directory. `memory_` borrows the platform after ownership moves into the core, so
// tests can post work onto its loop and read its windows.
class Bridge : public ::testing::Test {
 protected:
  // Each test gets its own scratch directory and core, so no state carries from one test to the
  // next.
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable array
    // rather than a string literal.
    char tmpl[] = "/tmp/veskora-ipc-XXXXXX";
    scratch_ = mkdtemp(tmpl);
    // The data home is redirected before the context is built. Anything the core writes under the
    // XDG data home then lands in `scratch_`, which TearDown deletes.
    setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
    auto context = veskora::build_context({});
    ASSERT_TRUE(context.ok());
    // The raw pointer is taken before the move, because `platform` is empty once make_core has
    // taken it.
    auto platform = std::make_unique<casement::memory::MemoryPlatform>();
    memory_ = platform.get();
    // The core gets the same kKey that `call` sends in Casement-Invoke-Key. A request with any
    // other key is dropped, as TransportRulesComeBeforeTheGrant shows.
    core_ =
        casement::make_core(std::move(context).value(), kKey, std::move(platform), veskora::setup);
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  // Runs the loop once, makes the calls from inside it, then closes the window.
  std::vector<HttpResponse> call_all(std::vector<HttpRequest> requests) {
    // The posted task fills `answers` by reference from inside the loop. The vector is read only
    // after run() has returned.
    std::vector<HttpResponse> answers;
    memory_->post([&] {
      for (auto& r : requests) answers.push_back(answer(r));
      // The window table is copied into a std::map first, so the loop walks a copy while
      // close_window changes the platform's own table.
      for (auto& [id, _] : std::map(memory_->windows())) memory_->close_window(id);
    });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(core_->run().ok());
    return answers;
  }

  static HttpRequest call(std::string key_path, std::string origin = "http://localhost:3000",
                          std::string body = "{}") {
    HttpRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + key_path;
    // The key must stay the third header, because the forged-key case overwrites headers[2].
    r.headers = {
        {"Origin", origin}, {"Content-Type", "application/json"}, {"Casement-Invoke-Key", kKey}};
    r.body = std::move(body);
    r.webview_label = "main";
    r.window_label = "main";
    return r;
  }

  // Passes the same bridge prefix as `call` and the real body limit, so a body of kMaxBodyBytes +
  // 1 bytes is over the limit.
  HttpResponse answer(const HttpRequest& r) {
    return casement::transport::answer_request(
        *core_, r, {"ipc://localhost/", casement::detail::kMaxBodyBytes});
  }

  // Returns the first header with that exact name, or an empty string when there is none, so a
  // missing header fails an EXPECT_EQ instead of throwing.
  static std::string header(const HttpResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "";
  }

  // 20 characters long; the forged key in TransportRulesComeBeforeTheGrant has the same length, so
  // only its content differs.
  static constexpr const char* kKey = "0123456789abcdefghij";
  std::string scratch_;
  casement::memory::MemoryPlatform* memory_ = nullptr;
  std::unique_ptr<casement::detail::AppCore> core_;
};

// Every case runs in one loop pass. Each answer is checked for status, body and echoed origin, and
// none may be dropped.
TEST_F(Bridge, AnswersAndRefusalsWithTheirTexts) {
  struct Case {
    std::string path;
    std::string origin;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"plugin%3Aapp%7Cversion", "http://localhost:3000", 200, "\"0.1.1\""},
      {"plugin%3Aapp%7Cname", "http://localhost:3000", 200, "\"Veskora CRM\""},
      {"plugin%3Aapp%7Cidentifier", "http://localhost:3000", 200, "\"com.veskora.desk.crm\""},
      {"plugin%3Aapp%7Cbundle_type", "http://localhost:3000", 200, "null"},
      {"plugin%3Aapp%7Csupports_multiple_windows", "http://localhost:3000", 200, "true"},
      {"plugin%3Awindow%7Cinner_size", "http://localhost:3000", 200,
       "{\"height\":900,\"width\":1440}"},
      {"plugin%3Awindow%7Cinner_size", "http://localhost:3001", 400,
       "Command plugin:window|inner_size not allowed by ACL"},
      {"plugin%3Awindow%7Cinner_size", "http://127.0.0.1:3000", 400,
       "Command plugin:window|inner_size not allowed by ACL"},
      {"plugin%3Awindow%7Cinner_size", "null", 400,
       "Command plugin:window|inner_size not allowed by ACL"},
      {"plugin%3Awindow%7Cset_title", "http://localhost:3000", 400,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin%3Atray%7Cnew", "http://localhost:3000", 400, "plugin tray not found"},
      {"greet", "http://localhost:3000", 400, "Command greet not found"},
      {"greet", "https://example.org", 400, "Command greet not allowed by ACL"},
      // Exempt from the grant, and still refused as the grant refuses: a remote page has no
      // channel data of its own to fetch.
      {"plugin%3A__CASEMENT_CHAN__%7Cfetch", "https://example.org", 400,
       "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"},
  };
  std::vector<HttpRequest> requests;
  // Only the path and origin vary; the body stays "{}" and the labels stay "main".
  for (const auto& c : cases) requests.push_back(call(c.path, c.origin));
  auto answers = call_all(requests);
  // ASSERT first, so the loop below never indexes past the answers.
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i].status, cases[i].status) << cases[i].path << " " << cases[i].origin;
    EXPECT_EQ(answers[i].body, cases[i].body) << cases[i].path << " " << cases[i].origin;
    EXPECT_FALSE(answers[i].drop);
    // Every answer is readable by the page that asked, whatever it says.
    EXPECT_EQ(header(answers[i], "Access-Control-Allow-Origin"), cases[i].origin);
  }
}

// Malformed calls are answered by transport rules before any ACL judgement, and a good call placed
// last still succeeds.
TEST_F(Bridge, TransportRulesComeBeforeTheGrant) {
  // Only the method changes, so the 405 comes from the method alone.
  HttpRequest get = call("plugin%3Aapp%7Cversion");
  get.method = "GET";
  HttpRequest options = call("plugin%3Aapp%7Cversion");
  options.method = "OPTIONS";
  // A preflight carries only Origin; it must still get 204 without the key or Content-Type.
  options.headers = {{"Origin", "http://localhost:3000"}};
  HttpRequest bare = call("plugin%3Aapp%7Cversion");
  // Still POST, but without Content-Type and the key, so both are named as missing.
  bare.headers = {{"Origin", "http://localhost:3000"}};
  HttpRequest forged = call("plugin%3Aapp%7Cversion");
  // headers[2] is Casement-Invoke-Key in `call`; the replacement has the same length as kKey.
  forged.headers[2].second = "AAAAAAAAAAAAAAAAAAAA";
  HttpRequest bad_json = call("plugin%3Awindow%7Cinner_size", "http://localhost:3000", "{nope");
  HttpRequest bad_utf8 =
      call("plugin%3Awindow%7Cinner_size", "http://localhost:3000", "{\"label\":\"\xff\"}");
  HttpRequest wrong_type =
      call("plugin%3Awindow%7Cinner_size", "http://localhost:3000", "{\"label\":7}");
  // One byte over the limit passed in `answer`; the body is all spaces, so only its size can be at
  // fault.
  HttpRequest huge = call("plugin%3Aapp%7Cversion", "http://localhost:3000",
                          std::string(casement::detail::kMaxBodyBytes + 1, ' '));
  HttpRequest after = call("plugin%3Aapp%7Cversion");

  // The mismatch note goes to stderr, so stderr is captured around the whole loop.
  testing::internal::CaptureStderr();
  auto a = call_all({get, options, bare, forged, bad_json, bad_utf8, wrong_type, huge, after});
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(a[0].status, 405);
  EXPECT_EQ(a[0].body, "only POST and OPTIONS are allowed");
  EXPECT_EQ(a[1].status, 204);
  // The preflight answer must list Casement-Invoke-Key among the allowed headers, or the page's
  // POST carrying it would not be sent.
  EXPECT_NE(header(a[1], "Access-Control-Allow-Headers").find("Casement-Invoke-Key"),
            std::string::npos);
  EXPECT_EQ(a[2].status, 400);
  // Both missing headers are named in one text, Content-Type first.
  EXPECT_EQ(a[2].body,
            "the bridge call lacks the required headers Content-Type, Casement-Invoke-Key");
  // A forged key gets nothing at all, and the note names neither key.
  EXPECT_TRUE(a[3].drop);
  EXPECT_TRUE(a[3].body.empty());
  EXPECT_NE(err.find("invoke key does not match"), std::string::npos);
  // Neither the real key nor the forged one may appear in the note.
  EXPECT_EQ(err.find(kKey), std::string::npos);
  EXPECT_EQ(err.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos);
  EXPECT_EQ(a[4].body,
            "invalid arguments for plugin:window|inner_size: the body is not valid JSON");
  EXPECT_EQ(a[5].body,
            "invalid arguments for plugin:window|inner_size: the body is not valid UTF-8");
  // A body that parses but has the wrong type gets a message naming the argument, with no command
  // prefix.
  EXPECT_EQ(a[6].body, "invalid argument `label`: expected a string");
  EXPECT_EQ(a[7].status, 413);
  // Nothing a bad call did changes the next one.
  EXPECT_EQ(a[8].status, 200);
  EXPECT_EQ(a[8].body, "\"0.1.1\"");
}

TEST_F(Bridge, OtherWindowsAreRefusedByTheGrant) {
  // Another window, and a web view that is none of the shell's (reported without labels),
  // are judged by the grant like any caller, before the window is looked up.
  HttpRequest other = call("plugin%3Aapp%7Cversion");
  // "other" is not a window of the shell, so even a command granted to "main" is refused.
  other.window_label = other.webview_label = "other";
  HttpRequest unlabelled = call("plugin%3Awindow%7Cinner_size");
  // Empty labels stand for a web view the shell does not know.
  unlabelled.window_label = unlabelled.webview_label = "";
  HttpRequest unprefixed = call("greet");
  // greet is not judged by the grant for a local caller, so the window lookup is what refuses it.
  unprefixed.window_label = unprefixed.webview_label = "";
  auto a = call_all({other, unlabelled, unprefixed});
  EXPECT_EQ(a[0].status, 400);
  EXPECT_EQ(a[0].body, "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(a[1].body, "Command plugin:window|inner_size not allowed by ACL");
  // A key the grant does not judge for a local caller still needs a window of the shell.
  EXPECT_EQ(a[2].body, "the calling window is not known");
}

TEST_F(Bridge, OnlyTheBridgeAddressIsABridgeCall) {
  // The shell's own content address serves nothing: an empty 404 document (which a frame
  // sent there shows), never a call, and nothing that lets another origin read it.
  HttpRequest content = call("");
  content.url = "casement://localhost/index.html";
  auto a = call_all({content});
  EXPECT_EQ(a[0].status, 404);
  EXPECT_TRUE(a[0].body.empty());
  // Exactly one header: no Access-Control-Allow-Origin, so no other origin can read the response.
  EXPECT_EQ(a[0].headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Content-Type", "text/plain; charset=utf-8"}}));
}

TEST_F(Bridge, MaximizeToggles) {
  // Both flags start opposite to the expected result, so a toggle that never ran fails both
  // checks.
  bool first = false, second = true;
  // Posted before call_all posts its own task, which closes the windows; `answer` is called
  // directly inside the loop.
  memory_->post([&] {
    answer(call("plugin%3Awindow%7Cinternal_toggle_maximize"));
    // Reads the first window in the platform's table right after each toggle.
    first = memory_->windows().begin()->second.maximized;
    answer(call("plugin%3Awindow%7Cinternal_toggle_maximize"));
    second = memory_->windows().begin()->second.maximized;
  });
  call_all({});
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST_F(Bridge, TheBackendGetsTheBridgeScriptItsConfigAndTheKeyApart) {
  casement::platform::WebviewSpec described;
  // The spec is copied inside the loop, before call_all closes the window.
  memory_->post([&] { described = memory_->windows().begin()->second.webview; });
  call_all({});
  // The key and the bridge address reach the backend as separate fields.
  EXPECT_EQ(described.invoke_key, kKey);
  EXPECT_EQ(described.bridge_address, "ipc://localhost/");
  // The config goes into the page's world: the key is never in it.
  EXPECT_EQ(nlohmann::json::parse(described.bridge_config),
            nlohmann::json::parse(R"({"windowLabel":"main","webviewLabel":"main",
                                      "channelFetchKey":"plugin:__CASEMENT_CHAN__|fetch",
                                      "maxBodyBytes":16777216})"));
  // Each name must occur somewhere in the bridge script text.
  for (const char* name : {"__CASEMENT_INTERNALS__", "brownfield", "data-casement-drag-region"})
    EXPECT_NE(described.bridge_script.find(name), std::string::npos) << name;

  // page_world_script wraps bridge_script in a function taking the config and the carrier, and
  // pastes the carrier expression verbatim. Because the config has no key, the page world never
  // receives it.
  std::string page = casement::transport::page_world_script(described, "makeCarrier()");
  EXPECT_EQ(page, "(function (config, carrier) {\n" + described.bridge_script + "\n})(" +
                      described.bridge_config + ", makeCarrier());");
  // The key travels only in the carrier built from scheme_carrier_config, together with the bridge
  // address.
  std::string carrier =
      casement::transport::scheme_carrier(casement::transport::scheme_carrier_config(described));
  EXPECT_NE(carrier.find(std::string("\"invokeKey\":\"") + kKey + "\""), std::string::npos);
  EXPECT_NE(carrier.find("\"bridgeAddress\":\"ipc://localhost/\""), std::string::npos);
}

TEST_F(Bridge, PredefinedMenuItemsSendTheirKeystroke) {
  std::vector<char> sent;
  memory_->post([&] {
    auto& w = memory_->windows().begin()->second;
    // ASSERT inside the lambda returns only from the lambda; `sent` then stays empty and the final
    // check fails.
    ASSERT_TRUE(w.menu.has_value());
    // The first bar entry is the Edit menu, the one other tests see as kEditMenu.
    const auto& edit = w.menu->items.at(0);
    // All seven children are chosen, separator included, yet six keystrokes are expected: Undo,
    // Redo, Cut, Copy, Paste and Select All send one each, and the separator sends none.
    for (const auto& item : edit.children)
      core_->on_menu_item_chosen(memory_->windows().begin()->first, item.id);
    sent = w.keystrokes;
  });
  call_all({});
  EXPECT_EQ(sent, (std::vector<char>{'Z', 'Y', 'X', 'C', 'V', 'A'}));
}

}  // namespace
