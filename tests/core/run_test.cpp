// casement::run as a program calls it, on the headless backend: a normal end is success,
// a failed start is an error of its kind with the report, and no window outlives the call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "casement/app.hpp"
#include "small_core.hpp"

namespace fs = std::filesystem;

namespace {

// The headless backend reads its failures, its log and a scripted close from the
// environment when run() makes it.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/casement-run-XXXXXX";
    scratch_ = mkdtemp(tmpl);
    set_env("CASEMENT_MEMORY_LOG", (scratch_ / "log").string());
    set_env("CASEMENT_MEMORY_CLOSE", "1");
    set_env("CASEMENT_MEMORY_FAIL", std::nullopt);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(scratch_);
  }
  void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::string log() const {
    std::ifstream in(scratch_ / "log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path scratch_;
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Case {
  const char* name;
  const char* fail;  // CASEMENT_MEMORY_FAIL, or nullptr
  bool setup_fails;
  casement::ErrorKind kind;
  std::string message;
  bool window_made;
};

class RunEnds : public Run, public ::testing::WithParamInterface<Case> {};

TEST_P(RunEnds, WithItsKindAndReport) {
  const Case& c = GetParam();
  if (c.fail) set_env("CASEMENT_MEMORY_FAIL", c.fail);
  auto builder = casement::Builder::with_defaults();
  bool setup_ran = false;
  builder.setup([&](casement::App&) -> casement::Result<void> {
    setup_ran = true;
    if (c.setup_fails) return casement::denied("the step refuses");
    return {};
  });
  auto ran = casement::run(std::move(builder), small_app::context());
  const std::string seen = log();
  if (c.message.empty()) {
    EXPECT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_TRUE(setup_ran);
  } else {
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().kind, c.kind);
    EXPECT_EQ(ran.error().message, c.message);
  }
  const auto made = seen.find("window main");
  EXPECT_EQ(made != std::string::npos, c.window_made) << seen;
  // Nothing stays open: a window that was made is destroyed or closed before run returns.
  if (made != std::string::npos) {
    const bool gone = seen.find("destroyed", made) != std::string::npos ||
                      seen.find("closed", made) != std::string::npos;
    EXPECT_TRUE(gone) << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllEnds, RunEnds,
    ::testing::Values(
        Case{"normal_end", nullptr, false, casement::ErrorKind::Failed, "", true},
        Case{"backend_cannot_start", "platform", false, casement::ErrorKind::Failed,
             "the headless backend was told not to start", false},
        Case{"window_cannot_be_made", "window", false, casement::ErrorKind::StartupFailed,
             "Failed to setup app: runtime error: failed to create window", false},
        Case{"no_webview_runtime", "runtime", false, casement::ErrorKind::StartupFailed,
             "Failed to setup app: runtime error: Could not find the webview runtime, make "
             "sure it is installed",
             true},
        // Whatever the step's own error was, the run failed to start.
        Case{"setup_step_fails", nullptr, true, casement::ErrorKind::StartupFailed,
             "Failed to setup app: error encountered during setup hook: the step refuses", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Run, TheProcessGoesOnAfterAFailedStart) {
  set_env("CASEMENT_MEMORY_FAIL", "window");
  auto first = casement::run(casement::Builder::with_defaults(), small_app::context());
  ASSERT_FALSE(first.ok());
  // The caller decides what follows: here, a second run that starts and ends normally.
  set_env("CASEMENT_MEMORY_FAIL", std::nullopt);
  auto second = casement::run(casement::Builder::with_defaults(), small_app::context());
  EXPECT_TRUE(second.ok()) << second.error().message;
}

// An engine that fails after its web view was made reports it from its own callback; the
// run ends as a failed start, and the windows go before run() returns.
TEST_F(Run, AWebViewThatFailsLaterEndsTheStart) {
  auto platform = std::make_unique<casement::memory::MemoryPlatform>();
  platform->log_path = (scratch_ / "log").string();
  auto* memory = platform.get();
  auto core = casement::make_core(small_app::context(), "0123456789abcdefghij", std::move(platform),
                                  nullptr);
  memory->post([&] { memory->host()->on_webview_failed("the engine went away"); });
  auto ran = core->run();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().kind, casement::ErrorKind::StartupFailed);
  EXPECT_EQ(ran.error().message, "Failed to setup app: runtime error: the engine went away");
  EXPECT_EQ(memory->windows().size(), 1u);  // still there while the engine's callback runs
  core.reset();
  EXPECT_NE(log().find("destroyed"), std::string::npos) << log();
}

}  // namespace
