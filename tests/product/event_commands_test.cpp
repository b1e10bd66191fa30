// The event group and the app group's listener registrations through the core's transport
// handler, on the real core with the headless backend and two pages.
#include <set>

#include "two_pages.hpp"

namespace {

using two_pages::json;
using two_pages::Reply;

// Fixture on the two-page core, with windows "main" and "other", that adds helpers to register
// listeners through the transport handler and to pick one event's deliveries out of a window's
// log.
class EventCommands : public two_pages::TwoPages {
 protected:
  // Callback ids that received `event`, in delivery order, with their payloads.
  std::vector<std::pair<std::uint32_t, json>> heard(const std::string& window,
                                                    const std::string& event) {
    // Keeps each delivery whose payload has an "event" field equal to `event`, in the order
    // deliveries(window) gives them, paired with the handler number it was sent to.
    std::vector<std::pair<std::uint32_t, json>> out;
    for (auto& [callback, payload] : deliveries(window))
      if (payload.value("event", "") == event) out.emplace_back(callback, payload);
    return out;
  }

  // A null target leaves the "target" argument out entirely rather than sending JSON null. The
  // returned number is the listener's event id, which is the value unlisten takes as "eventId" and
  // which deliveries carry as "id".
  std::uint32_t listen(const std::string& window, const std::string& event, std::uint32_t handler,
                       const json& target = nullptr) {
    json args = {{"event", event}, {"handler", handler}};
    if (!target.is_null()) args["target"] = target;
    return ok("plugin:event|listen", args, window);
  }
};

// Two web views listening for the same event each receive every emit, whichever web view emitted
// it, in emit order and under their own handler numbers. The crm:deleted listener receives none of
// these emits.
TEST_F(EventCommands, ListenersGetTheirEventsInOrder) {
  std::vector<std::pair<std::uint32_t, json>> main_heard, other_heard;
  std::uint32_t first = 0, second = 0;
  run([&] {
    first = listen("main", "crm:saved", 11);
    second = listen("other", "crm:saved", 12);
    listen("main", "crm:deleted", 13);
    // n = 1 and n = 3 are emitted from main and n = 2 from other. A fourth emit with no payload
    // then arrives as payload null.
    for (int n = 1; n <= 3; ++n)
      ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", {{"n", n}}}},
         n == 2 ? "other" : "main");
    ok("plugin:event|emit", {{"event", "crm:saved"}});
    main_heard = heard("main", "crm:saved");
    other_heard = heard("other", "crm:saved");
  });
  // The delivered payload carries the listener's event id under "id", not its handler number.
  auto event = [](std::uint32_t id, json payload) {
    return json{{"event", "crm:saved"}, {"id", id}, {"payload", payload}};
  };
  EXPECT_NE(first, second);
  const std::vector<std::pair<std::uint32_t, json>> main_expected = {
      {11, event(first, {{"n", 1}})},
      {11, event(first, {{"n", 2}})},
      {11, event(first, {{"n", 3}})},
      {11, event(first, nullptr)},
  };
  EXPECT_EQ(main_heard, main_expected);
  // other hears all four emits as well; only the second is checked in full, showing other's own
  // event id and handler 12.
  ASSERT_EQ(other_heard.size(), 4u);
  EXPECT_EQ(other_heard[1], (std::pair<std::uint32_t, json>{12, event(second, {{"n", 2}})}));
}

// Each emit_to target is matched against every listener's listen target; the expected sets below
// fix which pairs meet.
TEST_F(EventCommands, EmitToReachesOnlyTheTarget) {
  // Listeners: (window, handler, listen target).
  struct Listening {
    std::string window;
    std::uint32_t handler;
    json target;
  };
  // Handlers 1 and 2 listen with no target. Handler 8 is registered in main but names other as its
  // target.
  const std::vector<Listening> listeners = {
      {"main", 1, nullptr},  // Any
      {"other", 2, nullptr},
      {"main", 3, {{"kind", "Window"}, {"label", "main"}}},
      {"other", 4, {{"kind", "Webview"}, {"label", "other"}}},
      {"main", 5, {{"kind", "App"}}},
      {"other", 6, {{"kind", "WebviewWindow"}, {"label", "other"}}},
      {"main", 7, {{"kind", "AnyLabel"}, {"label", "main"}}},
      // Listening as another window hears nothing addressed to that window.
      {"main", 8, {{"kind", "Window"}, {"label", "other"}}},
  };
  struct Case {
    json target;
    std::set<std::uint32_t> reached;
  };
  // Each case pairs an emit_to target with the handlers it must reach. For example, Window "other"
  // reaches 2 and 6 but not 4, whose listen target is a Webview, and not 8, which was registered
  // in main. Handler 8 is reached only by kind Any.
  const std::vector<Case> cases = {
      {{{"kind", "Any"}}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{{"kind", "App"}}, {1, 2, 5}},
      {{{"kind", "Window"}, {"label", "main"}}, {1, 3, 7}},
      {{{"kind", "Window"}, {"label", "other"}}, {2, 6}},
      {{{"kind", "Webview"}, {"label", "other"}}, {2, 4, 6}},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, {1, 3, 7}},
      {{{"kind", "AnyLabel"}, {"label", "other"}}, {2, 4, 6}},
      {{{"kind", "Window"}, {"label", "nowhere"}}, {}},
  };
  std::vector<std::set<std::uint32_t>> reached;
  run([&] {
    for (const auto& l : listeners) listen(l.window, "crm:ping", l.handler, l.target);
    // The case index is the payload, so deliveries left in the log by earlier cases are not
    // counted for this one.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ok("plugin:event|emit_to",
         {{"event", "crm:ping"}, {"target", cases[i].target}, {"payload", i}});
      std::set<std::uint32_t> got;
      // Handler numbers are gathered from both windows into one set for the current index.
      for (const char* window : {"main", "other"})
        for (auto& [callback, payload] : heard(window, "crm:ping"))
          if (payload["payload"] == i) got.insert(callback);
      reached.push_back(got);
    }
  });
  ASSERT_EQ(reached.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(reached[i], cases[i].reached) << cases[i].target.dump();
}

// Unlisten takes away only the caller's own listener by event id. A removal from another web view
// is refused, a repeated removal is refused with "no listener", and other's listener keeps hearing
// throughout.
TEST_F(EventCommands, UnlistenStopsDelivery) {
  std::size_t before = 0, after = 0, kept = 0;
  Reply again, foreign;
  run([&] {
    std::uint32_t id = listen("main", "crm:tick", 21);
    std::uint32_t other = listen("other", "crm:tick", 22);
    ok("plugin:event|emit", {{"event", "crm:tick"}});
    before = heard("main", "crm:tick").size();
    // Another page cannot take a listener away.
    foreign = call("plugin:event|unlisten", {{"event", "crm:tick"}, {"eventId", id}}, "other");
    // After main's own removal, the second emit leaves main's count at 1, while other's count
    // reaches 2.
    EXPECT_EQ(ok("plugin:event|unlisten", {{"event", "crm:tick"}, {"eventId", id}}), nullptr);
    again = call("plugin:event|unlisten", {{"event", "crm:tick"}, {"eventId", id}});
    ok("plugin:event|emit", {{"event", "crm:tick"}});
    after = heard("main", "crm:tick").size();
    kept = heard("other", "crm:tick").size();
    EXPECT_NE(other, id);
  });
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 1u);
  EXPECT_EQ(kept, 2u);
  EXPECT_EQ(foreign.status, 400);
  EXPECT_EQ(again.status, 400);
  EXPECT_NE(again.text.find("no listener"), std::string::npos) << again.text;
}

// Each malformed call gets status 400 with exactly the given text. The cases cover empty or badly
// spelled event names, a missing or malformed target or handler, an unknown target kind, and
// removals of listeners that were never registered.
TEST_F(EventCommands, BadCallsAreRefused) {
  struct Case {
    std::string key;
    json args;
    std::string text;
  };
  // Shared tail of the name-character message; a space or a '.' in a name yields this text right
  // after the name.
  const std::string allowed = "\": only ASCII letters, digits, '-', '/', ':' and '_' are allowed";
  const std::vector<Case> cases = {
      {"plugin:event|listen",
       {{"event", ""}, {"handler", 1}},
       "invalid event name \"\": an event name must not be empty"},
      {"plugin:event|listen",
       {{"event", "crm saved"}, {"handler", 1}},
       "invalid event name \"crm saved" + allowed},
      {"plugin:event|emit", {{"event", "crm.saved"}}, "invalid event name \"crm.saved" + allowed},
      {"plugin:event|emit_to", {{"event", "x"}}, "missing required argument `target`"},
      {"plugin:event|emit_to",
       {{"event", "x"}, {"target", {{"kind", "Window"}}}},
       "an event target of kind Window needs a label"},
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", 1}, {"target", {{"kind", "Tab"}}}},
       "unknown event target kind \"Tab\": expected Any, AnyLabel, App, Window, Webview or "
       "WebviewWindow"},
      {"plugin:event|listen",
       {{"event", "x"}, {"handler", "one"}},
       "invalid argument `handler`: expected a non-negative whole number"},
      {"plugin:event|listen", {{"event", "x"}}, "missing required argument `handler`"},
      {"plugin:event|unlisten",
       {{"event", "x"}, {"eventId", 4000}},
       "no listener 4000 for \"x\" in this web view"},
      {"plugin:app|register_listener",
       {{"event", "back button"}, {"handler", 3}},
       "invalid event name \"back button" + allowed},
      {"plugin:app|register_listener", {{"event", "back"}}, "missing required argument `handler`"},
      {"plugin:app|remove_listener",
       {{"event", "back"}, {"channelId", 3}},
       "no listener for \"back\" on channel 3 is registered by this web view"},
  };
  std::vector<Reply> replies;
  run([&] {
    for (const auto& c : cases) replies.push_back(call(c.key, c.args));
  });
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(replies[i].status, 400) << cases[i].args.dump();
    EXPECT_EQ(replies[i].text, cases[i].text) << cases[i].args.dump();
  }
}

// app listener registrations are kept per web view by event and channel. A duplicate in the same
// web view is refused, while the same registration from other stands on its own. A removal frees
// the slot, so the same registration can be made again.
TEST_F(EventCommands, AppListenerRegistrationsAreRealPerWebView) {
  std::vector<int> statuses;
  std::vector<std::string> texts;
  run([&] {
    auto step = [&](const std::string& command, const json& args, const std::string& window) {
      Reply r = call("plugin:app|" + command, args, window);
      statuses.push_back(r.status);
      texts.push_back(r.text);
    };
    const json reg = {{"event", "back-button"}, {"handler", 9}};
    const json rem = {{"event", "back-button"}, {"channelId", 9}};
    step("register_listener", reg, "main");
    step("register_listener", reg, "main");   // already registered
    step("register_listener", reg, "other");  // the other page's own registration
    step("remove_listener", rem, "main");
    step("remove_listener", rem, "main");    // gone
    step("register_listener", reg, "main");  // can come back
    step("remove_listener", rem, "other");
    step("remove_listener", {{"event", "back-button"}, {"channelId", 10}}, "main");
  });
  // Step by step: main's first registration succeeds and its duplicate is refused; other's
  // registration succeeds; main's removal succeeds and its repeat is refused; main re-registers;
  // other removes its own; channel 10 was never registered and is refused.
  EXPECT_EQ(statuses, (std::vector<int>{200, 400, 200, 200, 400, 200, 200, 400}));
  EXPECT_EQ(texts[1], "channel 9 already listens for \"back-button\"");
  EXPECT_EQ(texts[4],
            "no listener for \"back-button\" on channel 9 is registered by this web view");
}

}  // namespace
