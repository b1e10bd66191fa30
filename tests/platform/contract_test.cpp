// The platform interface's contract, written once and run on every backend: the headless one,
// GTK under Xvfb and Win32 under Wine. Each case drives the backend only through
// platform::Platform and hears it only through a recording platform::Host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract.hpp"
#include "platform.hpp"

namespace {

namespace platform = casement::platform;

struct RecordingHost : platform::Host {
  platform::Platform* platform = nullptr;
  int ready = 0;
  std::function<void()> on_ready_step;
  std::vector<platform::WindowId> destroyed;

  void on_ready() override {
    ++ready;
    if (on_ready_step) on_ready_step();
  }
  void on_window_destroyed(platform::WindowId window) override { destroyed.push_back(window); }
  void on_menu_item_chosen(platform::WindowId, casement::MenuId) override {}
  platform::BridgeAnswer on_bridge_call(platform::BridgeCall) override {
    return {platform::BridgeAnswer::Kind::Dropped, {}};
  }
};

class Contract : public testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::make_platform(context_);
    ASSERT_TRUE(made) << made.error().message;
    platform_ = std::move(made).value();
    host_.platform = platform_.get();
    config_.title = "Contract";
    config_.width = 420;
    config_.height = 310;
  }
  void TearDown() override { *alive_ = false; }

  // Runs the loop with `start` as its first step; a stuck loop ends after 20 seconds.
  void run(std::function<void()> start) {
    host_.on_ready_step = std::move(start);
    step_later(20000, [this] {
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

}  // namespace
