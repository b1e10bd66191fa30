// The whole start-up road of the real run routine, watched from outside: each fatal stop
// and each normal end with its exact standard-error text and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process.hpp"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/veskora-startup-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir); }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  int status;
  std::string stderr_text;  // exact, or the start of it when `prefix_only`
  bool prefix_only;
  bool window_created;
};

class StartupRoad : public ::testing::TestWithParam<Case> {};

TEST_P(StartupRoad, EndsWithItsStatusAndMessage) {
  const Case& c = GetParam();
  Scratch scratch;
  std::map<std::string, std::string> env = c.env;
  env["XDG_DATA_HOME"] = (scratch.dir / "data").string();
  env["XDG_CACHE_HOME"] = (scratch.dir / "cache").string();
  env["CASEMENT_MEMORY_LOG"] = (scratch.dir / "log").string();
  env["CASEMENT_MEMORY_CLOSE"] = "1";
  auto r = run_process({HEADLESS_PROGRAM, "--ignored", "argument"}, env);
  EXPECT_EQ(r.exit_status, c.status);
  if (c.prefix_only)
    EXPECT_EQ(r.err.substr(0, c.stderr_text.size()), c.stderr_text) << r.err;
  else
    EXPECT_EQ(r.err, c.stderr_text);
  std::string log = read_file(scratch.dir / "log");
  EXPECT_EQ(log.find("window main") != std::string::npos, c.window_created) << log;
  if (c.status != 0) {
    // Nothing stays open: every window that was made is gone before the exit.
    auto made = log.find("window main");
    if (made != std::string::npos) {
      EXPECT_NE(log.find("destroyed", made), std::string::npos) << log;
    }
  }
}

const std::string kContextLine = "the generated start-up context failed during its creation\n";

INSTANTIATE_TEST_SUITE_P(
    AllEnds, StartupRoad,
    ::testing::Values(
        Case{"normal_end", {}, 0, "", false, true},
        Case{"thread_cannot_start",
             {{"VESKORA_HEADLESS_FAIL", "thread"}},
             101,
             "unable to create thread with 8MiB stack: ",
             true,
             false},
        Case{"context_builder_fails",
             {{"VESKORA_HEADLESS_FAIL", "context"}},
             101,
             "thread 'startup-context' failed: the configuration could not be assembled\n" +
                 kContextLine,
             false,
             false},
        Case{"address_does_not_parse",
             {{"VESKORA_HEADLESS_FAIL", "address"}},
             101,
             "thread 'startup-context' failed: called `Result::unwrap()` on an `Err` value: ",
             true,
             false},
        Case{"run_fails_before_loop",
             {{"CASEMENT_MEMORY_FAIL", "platform"}},
             101,
             "error while running Veskora CRM: the headless backend was told not to start\n",
             false,
             false},
        Case{"window_cannot_be_created",
             {{"CASEMENT_MEMORY_FAIL", "window"}},
             101,
             "Failed to setup app: runtime error: failed to create window\n",
             false,
             false},
        Case{"no_webview_runtime",
             {{"CASEMENT_MEMORY_FAIL", "runtime"}},
             101,
             "Failed to setup app: runtime error: Could not find the webview runtime, make sure "
             "it is installed\n",
             false,
             true},
        Case{"setup_step_fails",
             {{"VESKORA_HEADLESS_FAIL", "setup"}},
             101,
             "Failed to setup app: error encountered during setup hook: the menu could not be "
             "built\n",
             false,
             true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupRoad, AddressFailureEndsWithTheFixedLine) {
  Scratch scratch;
  auto r = run_process({HEADLESS_PROGRAM},
                       {{"VESKORA_HEADLESS_FAIL", "address"},
                        {"XDG_DATA_HOME", (scratch.dir / "data").string()}});
  EXPECT_EQ(r.exit_status, 101);
  ASSERT_GE(r.err.size(), kContextLine.size());
  EXPECT_EQ(r.err.substr(r.err.size() - kContextLine.size()), kContextLine);
}

TEST(StartupRoad, DataFolderThatCannotBeCreatedEndsStartup) {
  Scratch scratch;
  // A file where the data home should be: no folder can be made below it.
  std::ofstream(scratch.dir / "data") << "not a folder";
  auto r = run_process({HEADLESS_PROGRAM}, {{"XDG_DATA_HOME", (scratch.dir / "data").string()},
                                            {"CASEMENT_MEMORY_CLOSE", "1"}});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err.rfind("Failed to setup app: runtime error: failed to create the web view data "
                        "folder ",
                        0),
            0u)
      << r.err;
}

TEST(StartupRoad, NormalRunOpensTheContentAddressAndInstallsTheMenu) {
  Scratch scratch;
  auto r = run_process({HEADLESS_PROGRAM},
                       {{"XDG_DATA_HOME", (scratch.dir / "data").string()},
                        {"CASEMENT_MEMORY_LOG", (scratch.dir / "log").string()},
                        {"CASEMENT_MEMORY_CLOSE", "1"}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::string log = read_file(scratch.dir / "log");
  EXPECT_NE(log.find("window main title=Veskora CRM size=1440x900 min=1100x700 centered=1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("url=http://localhost:3000/ data=" +
                     (scratch.dir / "data" / "com.veskora.desk.crm").string()),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::is_directory(scratch.dir / "data" / "com.veskora.desk.crm"));
  EXPECT_NE(log.find("menu main [Edit[Undo<Ctrl+Z>,Redo<Ctrl+Y>,---,Cu&t<Ctrl+X>,&Copy<Ctrl+C>,"
                     "&Paste<Ctrl+V>,Select &All<Ctrl+A>]]"),
            std::string::npos)
      << log;
  // The menu is installed after the window exists.
  EXPECT_LT(log.find("webview main"), log.find("menu main"));
}

TEST(StartupRoad, UnresolvableDataFolderFallsBackToTheEngineDefault) {
  Scratch scratch;
  auto r = run_process({HEADLESS_PROGRAM}, {{"XDG_DATA_HOME", ""},
                                            {"HOME", ""},
                                            {"CASEMENT_MEMORY_LOG", (scratch.dir / "log").string()},
                                            {"CASEMENT_MEMORY_CLOSE", "1"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");  // the diagnostic line reaches no output
  EXPECT_NE(read_file(scratch.dir / "log").find("data=<default>"), std::string::npos);
}

}  // namespace
