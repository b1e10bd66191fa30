// The platform interface's contract, written once and run on every backend: the headless one,
// GTK under Xvfb and Win32 under Wine. Each case drives the backend only through
// platform::Platform and hears it only through a recording platform::Host; the user's hands
// and the page are the backend's own small file (contract.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract.hpp"
#include "core/bridge.hpp"
#include "core/page_ends.hpp"
#include "platform.hpp"

namespace {

namespace platform = casement::platform;

using nlohmann::json;

// The page side of the bridge the suite gives its web views, run by an engine that runs
// scripts as the body of `function (config, carrier)` in every document: the top document
// makes the calls of `config.calls` once it has loaded (contract::page_will_call), and
// reports the Control keys it is sent and what scripts ask it to.
constexpr const char* kPageScript = R"js(
"use strict";
if (window.top !== window) return;
// What the host delivers reaches the suite's own runCallback, which says what arrived.
window.__CASEMENT_INTERNALS__ = {
  runCallback: (id, payload) => window.contractCall("contract|delivered", { id, payload }),
};
const send = (cmd, payload, transport) =>
  carrier.send({ cmd, kind: "json", payload, transport, headers: null });
window.contractCall = (cmd, value) => send(cmd, JSON.stringify(value), "message");
document.addEventListener("keydown", (event) => {
  if (event.ctrlKey && event.key !== "Control")
    window.contractCall("contract|key", { key: event.key });
});
const start = async () => {
  await send("contract|loaded", "{}", "message");
  for (const call of config.calls) {
    // For engines that script their ends and navigations.
    if (call.command === "contract|end-page" || call.command === "contract|navigation") continue;
    const answer = await send(call.command, call.payload, call.transport);
    const heard = answer.kind === "json" ? { heard: answer.value } : { [answer.kind]: answer.text };
    await send("contract|heard", JSON.stringify(heard), call.transport);
  }
};
if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
)js";

struct Chosen {
  platform::WindowId window;
  casement::MenuId item;
  bool operator==(const Chosen&) const = default;
};

struct RecordingHost : platform::Host {
  platform::Platform* platform = nullptr;
  int ready = 0;
  std::function<void()> on_ready_step;
  std::vector<platform::WindowId> destroyed;
  std::vector<Chosen> chosen;
  std::vector<platform::BridgeCall> calls;
  std::vector<std::string> failures;

  void on_ready() override {
    ++ready;
    if (on_ready_step) on_ready_step();
  }
  void on_window_destroyed(platform::WindowId window) override { destroyed.push_back(window); }
  // The contract's pages are the host's own.
  bool is_local_origin(const std::string&) const override { return true; }
  void on_menu_item_chosen(platform::WindowId window, casement::MenuId item) override {
    chosen.push_back({window, item});
  }
  // "contract|echo" is answered with what it was given; every other call with null.
  platform::BridgeAnswer on_bridge_call(platform::BridgeCall call) override {
    std::string body =
        call.command == "contract|echo" ? R"({"echo":)" + call.payload + "}" : "null";
    calls.push_back(std::move(call));
    return {platform::BridgeAnswer::Kind::Json, body};
  }
  void on_webview_failed(const std::string& message) override { failures.push_back(message); }
  std::vector<platform::DocumentId> ended;
  void on_document_ended(const platform::DocumentId& document) override {
    ended.push_back(document);
  }
  // The calls of `command`, in order.
  std::vector<const platform::BridgeCall*> all(const std::string& command) const {
    std::vector<const platform::BridgeCall*> out;
    for (const auto& c : calls)
      if (c.command == command) out.push_back(&c);
    return out;
  }
  // Answered by the core's own rule.
  std::vector<platform::PageEnd> ends;
  casement::detail::PageEnds rule;
  platform::PageEndAnswer on_page_ended(const platform::PageEnd& end) override {
    ends.push_back(end);
    return rule.decide(end, casement::detail::PageEnds::Clock::now());
  }
  int count(const std::string& command) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.command == command; }));
  }

  const platform::BridgeCall* call(const std::string& command) const {
    for (const auto& c : calls)
      if (c.command == command) return &c;
    return nullptr;
  }
};

// The menu bar the menu cases set: a File menu and an Edit menu.
platform::NativeMenu menu_bar();

class Contract : public testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::make_platform(context_);
    ASSERT_TRUE(made) << made.error().message;
    platform_ = std::move(made).value();
    host_.platform = platform_.get();
    config_.title = "Contract";
    config_.label = "contract-window";
    config_.width = 420;
    config_.height = 310;
  }
  void TearDown() override { *alive_ = false; }

  // Runs the loop with `start` as its first step; a stuck loop ends after 60 seconds.
  void run(std::function<void()> start) {
    host_.on_ready_step = std::move(start);
    step_later(60000, [this] {
      ADD_FAILURE() << "the loop did not end";
      platform_->quit();
    });
    platform_->run(host_);
  }

  // Runs `step` later from the loop, unless the case has ended by then.
  void step_later(unsigned ms, std::function<void()> step) {
    std::weak_ptr<bool> alive = alive_;
    contract::later(*platform_, ms, [alive, step = std::move(step)] {
      if (auto a = alive.lock(); a && *a) step();
    });
  }

  // Calls `then` once `probe` holds; the windowing system may answer a request later.
  void eventually(std::string what, std::function<bool()> probe, std::function<void()> then,
                  int tries = 200) {
    if (probe()) return then();
    if (tries == 0) {
      ADD_FAILURE() << "never: " << what;
      return then();
    }
    step_later(50, [=, this] { eventually(what, probe, then, tries - 1); });
  }

  // Calls `then` once the window is on screen.
  void when_shown(const platform::WindowId& id, std::function<void()> then) {
    eventually(
        "the window is shown", [&] { return state_of(id).visible; }, std::move(then));
  }

  platform::WindowId make_window() {
    platform::WindowSpec window_spec{&config_, nullptr};
    auto made = platform_->create_window(window_spec);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : 0;
  }

  // Destroys the window as the core does, and ends the loop a little later.
  void close_and_quit(platform::WindowId window) {
    platform_->destroy_window(window);
    step_later(100, [this] { platform_->quit(); });
  }

  platform::WindowState state_of(platform::WindowId window) {
    auto state = platform_->window_state(window);
    EXPECT_TRUE(state) << state.error().message;
    return state ? *state : platform::WindowState{};
  }

  // A web view's description as the core makes one, with the suite's page and bridge script.
  platform::WebviewSpec webview_desc(const contract::Page& page,
                                     const std::vector<contract::PageCall>& calls = {}) {
    platform::WebviewSpec desc;
    desc.label = "contract-view";
    desc.url = page.address;
    // A profile of the case's own, never the user's.
    desc.data_directory =
        std::filesystem::temp_directory_path() /
        ("casement-contract-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    desc.bridge_script = kPageScript;
    json listed = json::array();
    for (const auto& c : calls)
      listed.push_back(
          {{"command", c.command}, {"payload", c.payload}, {"transport", c.transport}});
    desc.bridge_config = json{{"calls", listed}}.dump();
    desc.invoke_key = "contract-key-0123456789";
    desc.ipc_scheme = std::string(casement::detail::kIpcScheme);
    desc.content_scheme = std::string(casement::detail::kContentScheme);
    desc.bridge_address = casement::detail::ipc_base_url(platform_->scheme_form());
    desc.max_payload_bytes = 1 << 20;
    desc.devtools = true;
    contract::page_will_call(*platform_, desc, calls);
    return desc;
  }

  // The page, or the reason this backend runs none.
  std::optional<contract::Page> page_or_reason(std::string& reason) {
    return contract::page(*platform_, &reason);
  }

  // A new window with a web view of the backend's page, or of a blank one where the backend
  // runs no pages.
  platform::WindowId make_window_with_webview() {
    platform::WindowId id = make_window();
    std::string unable;
    auto page = page_or_reason(unable);
    auto made = platform_->create_webview(
        id, webview_desc(page.value_or(contract::Page{"about:blank", ""})));
    EXPECT_TRUE(made) << made.error().message;
    return id;
  }

  // A new window in `id`, on screen with the test's menu bar set a moment ago, then `then`.
  // `id` outlives the loop, as when_shown needs.
  void with_menu_bar(platform::WindowId& id, std::function<void()> then) {
    id = make_window();
    when_shown(id, [this, &id, then] {
      platform::NativeMenu bar = menu_bar();
      platform_->set_menu(id, &bar);
      step_later(200, then);
    });
  }

  // A window with a web view whose page has loaded, then `then`.
  void with_loaded_page(const contract::Page& page, const std::vector<contract::PageCall>& calls,
                        std::function<void(platform::WindowId)> then) {
    platform::WindowId id = make_window();
    auto made = platform_->create_webview(id, webview_desc(page, calls));
    ASSERT_TRUE(made) << made.error().message;
    eventually(
        "the page has loaded", [this] { return host_.call("contract|loaded") != nullptr; },
        [this, id, then] {
          EXPECT_EQ(host_.failures, std::vector<std::string>{});
          then(id);
        },
        600);
  }

  casement::Context context_;
  casement::WindowConfig config_;
  std::unique_ptr<platform::Platform> platform_;
  RecordingHost host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

TEST_F(Contract, TheLoopIsReadyOnceAndEndsOnQuit) {
  run([this] { step_later(100, [this] { platform_->quit(); }); });
  EXPECT_EQ(host_.ready, 1);
}

TEST_F(Contract, AWindowIsWhatItsSettingsSay) {
  config_.maximizable = false;
  config_.minimizable = true;
  platform::WindowId id = 0;
  run([&] {
    id = make_window();
    when_shown(id, [&] {
      platform::WindowState s = state_of(id);
      EXPECT_EQ(s.title, "Contract");
      EXPECT_TRUE(s.resizable);
      EXPECT_FALSE(s.maximizable);
      EXPECT_TRUE(s.minimizable);
      EXPECT_TRUE(s.closable);
      EXPECT_FALSE(s.maximized);
      EXPECT_GT(s.scale_factor, 0.0);
      // The content area in physical pixels, the menu bar not counted.
      EXPECT_NEAR(s.inner_size.width, std::lround(420 * s.scale_factor), 1);
      EXPECT_NEAR(s.inner_size.height, std::lround(310 * s.scale_factor), 1);
      EXPECT_GE(s.outer_size.width, s.inner_size.width);
      EXPECT_GE(s.outer_size.height, s.inner_size.height);
      close_and_quit(id);
    });
  });
}

TEST_F(Contract, MaximizeTogglesBothWays) {
  platform::WindowId id = 0;
  std::vector<bool> seen;
  run([&] {
    id = make_window();
    when_shown(id, [&] {
      ASSERT_TRUE(platform_->toggle_maximize(id));
      eventually(
          "maximized", [&] { return state_of(id).maximized; },
          [&] {
            seen.push_back(state_of(id).maximized);
            ASSERT_TRUE(platform_->toggle_maximize(id));
            eventually(
                "restored", [&] { return !state_of(id).maximized; },
                [&] {
                  seen.push_back(state_of(id).maximized);
                  close_and_quit(id);
                });
          });
    });
  });
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(Contract, AWindowTheCoreDestroysIsGoneWithoutAReport) {
  platform::WindowId first = 0, second = 0;
  bool first_unknown = false, unknown_toggle = false, unknown_view = false;
  run([&] {
    first = make_window();
    second = make_window();
    EXPECT_NE(first, second);
    platform_->destroy_window(first);
    step_later(200, [&] {
      first_unknown = !platform_->window_state(first);
      unknown_toggle = !platform_->toggle_maximize(first);
      unknown_view = !platform_->webview_state(first);
      platform_->destroy_window(first);  // again: nothing happens
      EXPECT_TRUE(platform_->window_state(second)) << "the other window stays";
      close_and_quit(second);
    });
  });
  EXPECT_EQ(host_.destroyed, std::vector<platform::WindowId>{});
  EXPECT_TRUE(first_unknown);
  EXPECT_TRUE(unknown_toggle);
  EXPECT_TRUE(unknown_view);
}

TEST_F(Contract, TheMonitorsAgreeWithEachOther) {
  platform::WindowId id = 0;
  run([&] {
    id = make_window();
    when_shown(id, [&] {
      auto all = platform_->monitors();
      ASSERT_FALSE(all.empty());
      auto same = [](const platform::Monitor& a, const platform::Monitor& b) {
        return a.position.x == b.position.x && a.position.y == b.position.y &&
               a.size.width == b.size.width && a.size.height == b.size.height;
      };
      auto listed = [&](const platform::Monitor& m) {
        return std::any_of(all.begin(), all.end(), [&](const auto& o) { return same(m, o); });
      };
      auto primary = platform_->primary_monitor();
      ASSERT_TRUE(primary.has_value());
      EXPECT_TRUE(listed(*primary));
      auto holding = platform_->window_monitor(id);
      ASSERT_TRUE(holding.has_value());
      EXPECT_TRUE(listed(*holding));
      for (const auto& m : all) {
        EXPECT_GT(m.size.width, 0u);
        EXPECT_GT(m.scale_factor, 0.0);
      }
      close_and_quit(id);
    });
  });
}

// Menus: an edit item carries the Control+letter it sends; choosing it is reported like any
// other item, and the core sends the keys.
constexpr casement::MenuId kHello = 11, kQuiet = 12, kCopy = 21, kOpen = 31;

platform::NativeMenuItem item(casement::MenuId id, std::string text,
                              std::optional<platform::Accelerator> accelerator = std::nullopt,
                              bool enabled = true) {
  platform::NativeMenuItem i;
  i.id = id;
  i.text = std::move(text);
  i.accelerator = std::move(accelerator);
  i.enabled = enabled;
  return i;
}

platform::NativeMenuItem submenu(casement::MenuId id, std::string text,
                                 std::vector<platform::NativeMenuItem> children) {
  platform::NativeMenuItem i = item(id, std::move(text));
  i.kind = platform::NativeItemKind::Submenu;
  i.children = std::move(children);
  return i;
}

platform::NativeMenu menu_bar() {
  platform::NativeMenuItem separator;
  separator.kind = platform::NativeItemKind::Separator;
  platform::NativeMenuItem copy =
      item(kCopy, "&Copy", platform::Accelerator{true, false, false, false, "C"});
  copy.kind = platform::NativeItemKind::Predefined;
  copy.predefined = casement::PredefinedKind::Copy;
  copy.keystroke = 'c';
  return {
      {submenu(1, "&File",
               {item(kHello, "Say &hello", platform::Accelerator{true, false, false, false, "H"}),
                separator, item(kQuiet, "&Quietly", std::nullopt, false)}),
       submenu(2, "&Edit", {copy})}};
}

TEST_F(Contract, AMenuBarShowsItsSnapshot) {
  using contract::ShownItem;
  const std::vector<ShownItem> expected{
      {"File", "", true, {{"Say hello", "Ctrl+H", true, {}}, {"Quietly", "", false, {}}}},
      {"Edit", "", true, {{"Copy", "Ctrl+C", true, {}}}}};
  std::optional<std::vector<ShownItem>> shown, after_removal;
  platform::WindowId id = 0;
  run([&] {
    with_menu_bar(id, [&] {
      shown = contract::shown_menu_bar(*platform_, id);
      platform_->set_menu(id, nullptr);
      step_later(200, [&] {
        after_removal = contract::shown_menu_bar(*platform_, id);
        close_and_quit(id);
      });
    });
  });
  // Separators are not items one can choose, and are left out.
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, expected);
  EXPECT_FALSE(after_removal.has_value());
}

// The web view keeps its size when a menu bar comes: the window grows by the bar.
TEST_F(Contract, AMenuBarKeepsTheContentSize) {
  platform::WindowId id = 0;
  platform::WindowState before, after;
  std::optional<platform::WebviewState> view;
  run([&] {
    id = make_window_with_webview();
    when_shown(id, [&] {
      before = state_of(id);
      platform::NativeMenu bar = menu_bar();
      platform_->set_menu(id, &bar);
      // The windowing system may take a moment for the new size.
      step_later(500, [&] {
        eventually(
            "the content has its size again",
            [&] { return state_of(id).inner_size == before.inner_size; },
            [&] {
              after = state_of(id);
              if (auto s = platform_->webview_state(id)) view = *s;
              close_and_quit(id);
            });
      });
    });
  });
  EXPECT_EQ(after.inner_size, before.inner_size);
  EXPECT_GE(after.outer_size.height, before.outer_size.height);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->size, after.inner_size) << "the menu bar is not part of the web view's area";
}

struct MenuChoice {
  const char* name;
  std::vector<std::string> path;
  casement::MenuId item;
};

class MenuBarChoice : public Contract, public testing::WithParamInterface<MenuChoice> {};

TEST_P(MenuBarChoice, ReachesTheHost) {
  const MenuChoice& choice = GetParam();
  platform::WindowId id = 0;
  contract::Unable unable;
  run([&] {
    with_menu_bar(id, [&] {
      unable = contract::choose_in_menu_bar(*platform_, id, choice.path);
      if (unable) return close_and_quit(id);
      eventually(
          "the choice is reported", [&] { return !host_.chosen.empty(); },
          [&] { step_later(200, [&] { close_and_quit(id); }); });
    });
  });
  if (unable) GTEST_SKIP() << *unable;
  EXPECT_EQ(host_.chosen, (std::vector<Chosen>{{id, choice.item}}));
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuBarChoice,
    testing::Values(MenuChoice{"Normal", {"File", "Say hello"}, kHello},
                    // The keystroke is the core's to send once it hears of the choice.
                    MenuChoice{"EditItem", {"Edit", "Copy"}, kCopy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Contract, AContextMenuChoiceReachesTheHost) {
  platform::WindowId id = 0;
  contract::Unable unable;
  bool unknown_window_refused = false;
  run([&] {
    id = make_window();
    when_shown(id, [&] {
      platform::NativeMenu menu{{item(kOpen, "&Open"), item(kHello, "Say &hello")}};
      unknown_window_refused = !platform_->popup_menu(id + 100, menu, std::nullopt);
      auto shown = platform_->popup_menu(id, menu, platform::PhysicalPosition{20, 20});
      ASSERT_TRUE(shown) << shown.error().message;
      unable = contract::choose_in_popup(*platform_, id, "Say hello");
      if (unable) return close_and_quit(id);
      eventually(
          "the choice is reported", [&] { return !host_.chosen.empty(); },
          [&] { step_later(200, [&] { close_and_quit(id); }); });
    });
  });
  EXPECT_TRUE(unknown_window_refused);
  if (unable) GTEST_SKIP() << *unable;
  EXPECT_EQ(host_.chosen, (std::vector<Chosen>{{id, kHello}}));
}

// Web views. The headless backend records them without a page; the queries still hold.
TEST_F(Contract, AWebViewFillsTheContentArea) {
  platform::WindowId id = 0, bare = 0;
  bool second_refused = false, bare_refused = false, unknown_refused = false;
  platform::WindowState window;
  std::optional<platform::WebviewState> view;
  run([&] {
    id = make_window();
    bare = make_window();
    std::string unable;
    auto page = page_or_reason(unable);
    const contract::Page blank{"about:blank", ""};
    auto made = platform_->create_webview(id, webview_desc(page.value_or(blank)));
    ASSERT_TRUE(made) << made.error().message;
    second_refused = !platform_->create_webview(id, webview_desc(blank));
    unknown_refused = !platform_->create_webview(id + 100, webview_desc(blank));
    when_shown(id, [&] {
      eventually(
          "the web view has the content's size",
          [&] {
            auto s = platform_->webview_state(id);
            return s && s->size == state_of(id).inner_size;
          },
          [&] {
            window = state_of(id);
            if (auto s = platform_->webview_state(id)) view = *s;
            bare_refused = !platform_->webview_state(bare);
            platform_->destroy_window(bare);
            close_and_quit(id);
          });
    });
  });
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->position, (platform::PhysicalPosition{0, 0}));
  EXPECT_EQ(view->size, window.inner_size);
  EXPECT_TRUE(second_refused) << "a window holds one web view";
  EXPECT_TRUE(unknown_refused);
  EXPECT_TRUE(bare_refused) << "a window without a web view has no web view state";
}

TEST_F(Contract, TheDeveloperToolsToggle) {
  platform::WindowId id = 0, bare = 0;
  std::vector<bool> toggled;
  bool bare_refused = false;
  run([&] {
    id = make_window_with_webview();
    bare = make_window();
    when_shown(id, [&] {
      // Before the engine has made the web view, a backend may refuse; it never fails later.
      eventually(
          "the developer tools open", [&] { return bool(platform_->toggle_devtools(id)); },
          [&] {
            toggled.push_back(true);
            step_later(500, [&] {
              auto again = platform_->toggle_devtools(id);
              EXPECT_TRUE(again) << again.error().message;
              toggled.push_back(bool(again));
              bare_refused = !platform_->toggle_devtools(bare);
              platform_->destroy_window(bare);
              step_later(300, [&] { close_and_quit(id); });
            });
          });
    });
  });
  EXPECT_EQ(toggled, (std::vector<bool>{true, true}));
  EXPECT_TRUE(bare_refused) << "a window without a web view has no developer tools";
}

TEST_F(Contract, TheCursorIsOnAMonitor) {
  std::optional<platform::PhysicalPosition> at;
  std::vector<platform::Monitor> all;
  run([&] {
    auto got = platform_->cursor_position();
    EXPECT_TRUE(got) << got.error().message;
    if (got) at = *got;
    all = platform_->monitors();
    step_later(50, [&] { platform_->quit(); });
  });
  ASSERT_TRUE(at.has_value());
  EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                          [&](const platform::Monitor& m) {
                            return at->x >= m.position.x && at->y >= m.position.y &&
                                   at->x <=
                                       m.position.x + static_cast<std::int32_t>(m.size.width) &&
                                   at->y <= m.position.y + static_cast<std::int32_t>(m.size.height);
                          }))
      << at->x << "," << at->y;
}

// A page's call, over each transport, reaches the host as the page made it, and the host's
// answer reaches the page, which says what it heard with a second call.
class PageCall : public Contract, public testing::WithParamInterface<const char*> {};

TEST_P(PageCall, ReachesTheHostAndItsAnswerThePage) {
  std::string unable;
  auto page = page_or_reason(unable);
  if (!page) GTEST_SKIP() << unable;
  const std::string payload = R"({"n":7,"text":"fünf & <six>"})";
  run([&] {
    with_loaded_page(*page, {{"contract|echo", payload, GetParam()}}, [&](platform::WindowId id) {
      eventually(
          "the page reports its answer", [&] { return host_.call("contract|heard") != nullptr; },
          [&, id] { close_and_quit(id); }, 400);
    });
  });
  const platform::BridgeCall* call = host_.call("contract|echo");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(json::parse(call->payload), json::parse(payload));
  EXPECT_EQ(call->payload_kind, platform::PayloadKind::Json);
  EXPECT_EQ(call->transport, std::string(GetParam()) == "message"
                                 ? platform::BridgeTransport::Message
                                 : platform::BridgeTransport::CustomScheme);
  EXPECT_EQ(call->invoke_key, "contract-key-0123456789");
  EXPECT_EQ(call->caller, page->origin);
  EXPECT_EQ(call->webview_label, "contract-view");
  EXPECT_EQ(call->window_label, "contract-window");
  const platform::BridgeCall* heard = host_.call("contract|heard");
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(json::parse(heard->payload), (json{{"heard", {{"echo", json::parse(payload)}}}}));
}

INSTANTIATE_TEST_SUITE_P(Transports, PageCall, testing::Values("message", "custom-scheme"),
                         [](const auto& info) {
                           return std::string(info.param) == "message" ? "Message" : "CustomScheme";
                         });

TEST_F(Contract, AScriptRunsInThePage) {
  std::string unable;
  auto page = page_or_reason(unable);
  if (!page) GTEST_SKIP() << unable;
  const std::string script =
      R"(window.contractCall("contract|evaluated", { where: location.href }))";
  std::optional<bool> engine_saw;
  run([&] {
    with_loaded_page(*page, {}, [&](platform::WindowId id) {
      platform_->evaluate_script(id, script);
      eventually(
          "the script ran in the page",
          [&] {
            engine_saw = contract::engine_saw_script(script);
            return host_.call("contract|evaluated") || engine_saw.value_or(false);
          },
          [&, id] { close_and_quit(id); });
    });
  });
  if (engine_saw.value_or(false)) return;
  const platform::BridgeCall* call = host_.call("contract|evaluated");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(json::parse(call->payload), (json{{"where", page->address}}));
}

TEST_F(Contract, AKeyComboReachesThePage) {
  std::string unable;
  auto page = page_or_reason(unable);
  if (!page) GTEST_SKIP() << unable;
  std::optional<bool> engine_saw;
  run([&] {
    with_loaded_page(*page, {}, [&](platform::WindowId id) {
      when_shown(id, [&, id] {
        platform_->send_key_combo(id, 'b');
        eventually(
            "the keys reached the page",
            [&] {
              engine_saw = contract::engine_saw_key_combo('b');
              return host_.call("contract|key") || engine_saw.value_or(false);
            },
            [&, id] { close_and_quit(id); });
      });
    });
  });
  if (engine_saw.value_or(false)) return;
  const platform::BridgeCall* call = host_.call("contract|key");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(json::parse(call->payload), (json{{"key", "b"}}));
}

// A page's process that ends is reported, and the backend does what the host answers: the
// page loads again the first time; ended again soon after, the notice shows the host's texts
// over the web view instead and nothing loads; its button loads the page once more and takes
// the notice away.
TEST_F(Contract, APagesEndIsReportedAndAnsweredAsTheHostDecides) {
  std::string no_page;
  const contract::Page shown = page_or_reason(no_page).value_or(contract::Page{"about:blank", ""});
  platform::WindowId id = 0;
  contract::Unable unable;
  std::optional<contract::ShownNotice> notice;
  int loads_at_notice = 0, loads_later = 0, loads_after_press = 0;
  bool notice_gone = false;
  auto loads = [&] {
    return contract::page_loads(*platform_, id).value_or(host_.count("contract|loaded"));
  };
  const std::vector<contract::PageCall> ends{{contract::kEndPageCall, "{}", "message"},
                                             {contract::kEndPageCall, "{}", "message"}};
  // The second end, once the first has been answered.
  auto end_again = [&] {
    unable = contract::end_page(*platform_, id);
    if (unable) return close_and_quit(id);
    eventually(
        "the notice is shown",
        [&] { return host_.ends.size() == 2 && contract::shown_notice(*platform_, id); },
        [&] {
          notice = contract::shown_notice(*platform_, id);
          loads_at_notice = loads();
          step_later(1000, [&] {
            loads_later = loads();
            unable = contract::press_notice_button(*platform_, id);
            if (unable) return close_and_quit(id);
            eventually(
                "the page loads again and the notice goes",
                [&] { return loads() > loads_later && !contract::shown_notice(*platform_, id); },
                [&] {
                  loads_after_press = loads();
                  notice_gone = !contract::shown_notice(*platform_, id);
                  close_and_quit(id);
                },
                600);
          });
        },
        600);
  };
  run([&] {
    id = make_window();
    auto made = platform_->create_webview(id, webview_desc(shown, ends));
    ASSERT_TRUE(made) << made.error().message;
    eventually(
        "the page has loaded", [&] { return loads() >= 1; },
        [&] {
          unable = contract::end_page(*platform_, id);
          if (unable) return close_and_quit(id);
          eventually(
              "the end is reported and the page loads again",
              [&] { return !host_.ends.empty() && loads() >= 2; }, end_again, 600);
        },
        600);
  });
  if (unable) GTEST_SKIP() << *unable;
  ASSERT_EQ(host_.ends.size(), 2u);
  for (const auto& end : host_.ends) {
    EXPECT_EQ(end.window, id);
    EXPECT_EQ(end.popup, 0u);
    EXPECT_EQ(end.reason, platform::PageEndReason::Crashed);
  }
  const platform::PageEndAnswer said =
      casement::detail::page_end_notice(platform::PageEndReason::Crashed);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(*notice, (contract::ShownNotice{said.heading, said.text, said.reload_label}));
  EXPECT_EQ(loads_at_notice, 2) << "the first end loads the page again, the second does not";
  EXPECT_EQ(loads_later, 2) << "nothing loads while the notice is shown";
  EXPECT_EQ(loads_after_press, 3);
  EXPECT_TRUE(notice_gone);
  EXPECT_EQ(host_.failures, std::vector<std::string>{}) << "a page's end is no start-up failure";
}

// A navigation makes a new document: the page's calls after it carry another document, the
// backend reports the old one ended, and what is delivered to the old one never reaches the
// new one, while the new one gets its own.
TEST_F(Contract, ANavigationEndsTheOldDocumentAndDeliveriesKeepToTheirOwn) {
  std::string no_page;
  auto page = page_or_reason(no_page);
  if (!page) GTEST_SKIP() << no_page;
  if (auto why = contract::why_no_navigation(*platform_)) GTEST_SKIP() << *why;
  contract::Unable unable;
  platform::WindowId window = 0;
  platform::DocumentId first, second;
  std::vector<contract::Arrival> arrived;
  std::vector<json> delivered;
  std::vector<platform::DocumentId> ended;
  bool engine_witness = false;
  // What reached the page so far, and into which of its loads: as the engine shows it, or
  // as the page's own "contract|delivered" calls say from the document they came from.
  auto arrivals = [&] {
    if (auto seen = contract::engine_deliveries(*platform_, window)) {
      engine_witness = true;
      return *seen;
    }
    std::vector<contract::Arrival> out;
    for (const auto* c : host_.all("contract|delivered"))
      out.push_back({json::parse(c->payload)["id"].get<std::uint32_t>(),
                     c->document == first ? 1 : c->document == second ? 2 : 0});
    return out;
  };
  auto heard = [&](std::uint32_t id) {
    auto all = arrivals();
    return std::any_of(all.begin(), all.end(), [&](const auto& a) { return a.callback == id; });
  };
  run([&] {
    with_loaded_page(*page, {{contract::kNavigationCall, "{}", "message"}}, [&](platform::WindowId id) {
      window = id;
      first = host_.call("contract|loaded")->document;
      platform_->deliver(id, first, 41, R"("to the first")");
      eventually("the first document hears its delivery", [&] { return heard(41); }, [&, id] {
        unable = contract::navigate(*platform_, id);
        if (unable) return close_and_quit(id);
        eventually(
            "the page loads again", [&] { return host_.all("contract|loaded").size() >= 2; },
            [&, id] {
              second = host_.all("contract|loaded")[1]->document;
              platform_->deliver(id, first, 42, R"("to the first, gone")");
              platform_->deliver(id, second, 43, R"("to the second")");
              eventually(
                  "the old document is reported ended",
                  [&, id] {
                    contract::press_collector(*platform_, id);
                    return heard(43) && std::count(host_.ended.begin(), host_.ended.end(), first);
                  },
                  [&, id] {
                    // Whatever was still on its way has arrived by now.
                    step_later(500, [&, id] {
                      arrived = arrivals();
                      // Before the window goes, whose documents may be reported with it.
                      ended = host_.ended;
                      for (const auto* c : host_.all("contract|delivered"))
                        delivered.push_back(json::parse(c->payload));
                      close_and_quit(id);
                    });
                  },
                  600);
            },
            600);
      });
    });
  });
  if (unable) GTEST_SKIP() << *unable;
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), first), 1) << "reported once";
  EXPECT_EQ(std::count(ended.begin(), ended.end(), second), 0) << "the live document";
  EXPECT_EQ(std::count(host_.ended.begin(), host_.ended.end(), first), 1) << "reported once";
  // Each delivery reached the document it was addressed to, and the one to the gone
  // document none.
  EXPECT_EQ(arrived, (std::vector<contract::Arrival>{{41, 1}, {43, 2}}));
  if (!engine_witness) {
    EXPECT_EQ(delivered, (std::vector<json>{{{"id", 41}, {"payload", "to the first"}},
                                            {{"id", 43}, {"payload", "to the second"}}}));
  }
}

// Every setting of platform::WindowSetting a backend says it honours has its effect: a window
// made asking for it shows it. For DevtoolsClose, the toggle opens the developer tools and
// closes them again.
TEST_F(Contract, EverySettingTheBackendHonoursHasItsEffect) {
  using platform::WindowSetting;
  const auto span = platform_->honoured_settings();
  const std::vector<WindowSetting> honoured(span.begin(), span.end());
  std::string unable, no_page;
  const contract::Page shown_page = page_or_reason(no_page).value_or(contract::Page{"about:blank", ""});
  std::vector<casement::WindowConfig> configs(honoured.size(), config_);
  std::vector<std::vector<std::optional<bool>>> seen(honoured.size());
  std::function<void(std::size_t)> next = [&](std::size_t i) {
    if (i == honoured.size() || !unable.empty()) return platform_->quit();
    const WindowSetting setting = honoured[i];
    casement::WindowConfig& config = configs[i];
    platform::WebviewSpec desc = webview_desc(shown_page);
    switch (setting) {
      case WindowSetting::Fullscreen: config.fullscreen = true; break;
      case WindowSetting::AlwaysOnBottom: config.always_on_bottom = true; break;
      case WindowSetting::VisibleOnAllWorkspaces: config.visible_on_all_workspaces = true; break;
      case WindowSetting::Incognito: desc.incognito = true; desc.data_directory.reset(); break;
      case WindowSetting::DevtoolsClose: desc.devtools = true; break;
      case WindowSetting::ProxyUrl: desc.proxy_url = "http://proxy.contract.example:3128/"; break;
      case WindowSetting::AdditionalBrowserArgs: desc.additional_browser_args = "--contract-argument"; break;
      default: break;
    }
    platform::WindowSpec window_desc{&config, nullptr};
    auto made = platform_->create_window(window_desc);
    ASSERT_TRUE(made) << made.error().message;
    const platform::WindowId id = *made;
    auto view = platform_->create_webview(id, desc);
    ASSERT_TRUE(view) << view.error().message;
    auto look = [&, id, i, setting] {
      seen[i].push_back(contract::shows(*platform_, id, setting, &unable));
    };
    auto done = [&, id, i] {
      platform_->destroy_window(id);
      step_later(200, [&, i] { next(i + 1); });
    };
    step_later(1000, [&, id, setting, look, done] {
      if (setting != WindowSetting::DevtoolsClose) {
        look();
        return done();
      }
      eventually("the developer tools open", [&, id] { return bool(platform_->toggle_devtools(id)); },
                 [&, id, look, done] {
                   step_later(700, [&, id, look, done] {
                     look();
                     (void)platform_->toggle_devtools(id);
                     step_later(700, [look, done] {
                       look();
                       done();
                     });
                   });
                 });
    });
  };
  run([&] { next(0); });
  if (!unable.empty()) GTEST_SKIP() << unable;
  for (std::size_t i = 0; i < honoured.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "setting " << static_cast<int>(honoured[i]));
    const bool devtools = honoured[i] == WindowSetting::DevtoolsClose;
    const std::vector<std::optional<bool>> expected =
        devtools ? std::vector<std::optional<bool>>{true, false}
                 : std::vector<std::optional<bool>>{true};
    EXPECT_EQ(seen[i], expected);
  }
}

}  // namespace
