// The path group through the core's transport handler: the base directories against an
// XDG environment this test sets up, and the string commands' answers and refusals.
#include <fstream>
#include <variant>

#include "bridge_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture over CoreTest that points HOME, the XDG variables and TMPDIR into scratch_, so each base
// directory the core answers with lies under folders the test chose; each test makes its own
// changes before calling start().
class PathCommands : public bridge_fixture::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    home_ = scratch_ / "home";
    config_ = scratch_ / "config";
    // Only home_ and config_ are created: config_ must exist for write_user_dirs, while the data,
    // cache, run and tmp folders stay absent, so the answers below name those folders without
    // their being on disk.
    fs::create_directories(home_);
    fs::create_directories(config_);
    set_env("HOME", home_.string());
    set_env("XDG_CONFIG_HOME", config_.string());
    set_env("XDG_DATA_HOME", (scratch_ / "data").string());
    set_env("XDG_CACHE_HOME", (scratch_ / "cache").string());
    set_env("XDG_RUNTIME_DIR", (scratch_ / "run").string());
    // Unset, so directory 19 falls back to home_/.local/bin.
    set_env("XDG_BIN_HOME", std::nullopt);
    set_env("TMPDIR", (scratch_ / "tmp").string());
  }

  void write_user_dirs(const std::string& text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the test goes on to start().
    std::ofstream(config_ / "user-dirs.dirs") << text;
  }

  // Names the app's own folder under the config, data and cache bases in the expected paths.
  std::string identifier() const { return core_->context().config.identity.identifier; }

  fs::path home_, config_;
};

// An expected path, or the expected refusal.
struct Refusal {
  std::string text;
};
using Expected = std::variant<fs::path, Refusal>;

// A path needs status 200 and a JSON string equal to its text; a refusal needs 400 and the exact
// body. ASSERT_EQ returns from this helper only, so a wrong status skips parsing the body as JSON,
// and later cases are still checked.
void expect_answer(const bridge_fixture::Answer& a, const Expected& expected,
                   const std::string& what) {
  if (const auto* path = std::get_if<fs::path>(&expected)) {
    ASSERT_EQ(a.status, 200) << what << ": " << a.body;
    EXPECT_EQ(a.json(), path->string()) << what;
  } else {
    EXPECT_EQ(a.status, 400) << what;
    EXPECT_EQ(a.body, std::get<Refusal>(expected).text) << what;
  }
}

TEST_F(PathCommands, BaseDirectoriesFollowTheXdgEnvironment) {
  // Each line feeds an answer below: the later XDG_TEMPLATES_DIR wins (23 gives Templates, not
  // Old), $HOME as the music folder is refused (1), an absolute value is kept (6), escaped quotes
  // become part of the name (8), the indented line with spaces around '=' is still read (10), and
  // the lack of an XDG_PUBLICSHARE_DIR line means refusal 9.
  write_user_dirs(
      "# written by the test\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Old\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
      "XDG_MUSIC_DIR=\"$HOME\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
      "XDG_PICTURES_DIR=\"$HOME/My \\\"Pictures\\\"\"\n"
      "  XDG_VIDEOS_DIR = \"$HOME/Videos\"\n");
  start();
  const fs::path data = scratch_ / "data";
  const fs::path cache = scratch_ / "cache";
  const fs::path app = data / identifier();
  // Directory 11 must answer with the folder of the running test binary, read through
  // /proc/self/exe.
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  // Numbers 1 to 23, each once; 13 to 17 are the app's folders built from identifier().
  const std::vector<std::pair<int, Expected>> cases = {
      {1, Refusal{"the Audio directory is not available: XDG_MUSIC_DIR is set to the home "
                  "directory, which means the user has none"}},
      {2, cache},
      {3, config_},
      {4, data},
      {5, data},
      {6, fs::path("/srv/docs")},
      {7, home_ / "Downloads"},
      {8, home_ / "My \"Pictures\""},
      {9, Refusal{"the Public directory is not available: no XDG_PUBLICSHARE_DIR is configured "
                  "for this user"}},
      {10, home_ / "Videos"},
      {11, exe_dir},
      {12, scratch_ / "tmp"},
      {13, config_ / identifier()},
      {14, app},
      {15, app},
      {16, cache / identifier()},
      {17, app / "logs"},
      {18, home_ / "Schreibtisch"},
      {19, home_ / ".local/bin"},
      {20, data / "fonts"},
      {21, home_},
      {22, scratch_ / "run"},
      {23, home_ / "Templates"},
  };
  std::vector<bridge_fixture::Answer> answers;
  // Calls are made inside inside_loop's body and only stored; they are checked after it returns,
  // matched by position.
  inside_loop([&] {
    for (const auto& [number, _] : cases)
      answers.push_back(call("plugin:path|resolve_directory", {{"directory", number}}));
  });
  // Keeps the indexed loop below from reading past answers if fewer calls ran.
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    expect_answer(answers[i], cases[i].second, "directory " + std::to_string(cases[i].first));

  // Naming a folder never makes it.
  for (const fs::path& p : {config_ / identifier(), cache / identifier(), app / "logs",
                            home_ / "Schreibtisch", home_ / "Templates"})
    EXPECT_FALSE(fs::exists(p)) << p;
}

TEST_F(PathCommands, FallbacksWhenTheEnvironmentSaysLess) {
  // No user-dirs.dirs at all, a relative XDG value (which the rules ignore), no runtime
  // folder.
  set_env("XDG_CONFIG_HOME", "relative/config");
  set_env("XDG_RUNTIME_DIR", std::nullopt);
  start();
  // Consequences: 18 falls back to home_/Desktop while 7 is refused, 3 and 13 use home_/.config,
  // and 22 is refused. Answers are matched to these unordered cases by position.
  const std::vector<std::pair<int, Expected>> cases = {
      {18, home_ / "Desktop"},
      {3, home_ / ".config"},
      {13, home_ / ".config" / identifier()},
      {22, Refusal{"the Runtime directory is not available: XDG_RUNTIME_DIR is not set"}},
      {7, Refusal{"the Download directory is not available: no XDG_DOWNLOAD_DIR is configured "
                  "for this user"}},
  };
  std::vector<bridge_fixture::Answer> answers;
  inside_loop([&] {
    for (const auto& [number, _] : cases)
      answers.push_back(call("plugin:path|resolve_directory", {{"directory", number}}));
  });
  for (std::size_t i = 0; i < cases.size(); ++i)
    expect_answer(answers[i], cases[i].second, "directory " + std::to_string(cases[i].first));
}

// The path argument is normalized under the chosen base: "./a//../b.log/" loses ".", the empty
// segment, "a/.." and the trailing slash, which gives logs/b.log; an empty or null path gives the
// base itself. Numbers outside 1 to 23 get "unknown base directory", while a string or 14.5 gets
// "invalid argument".
TEST_F(PathCommands, PathsStayBelowTheirBaseDirectory) {
  start();
  const fs::path logs = scratch_ / "data" / identifier() / "logs";
  const std::string outside = "the path must stay inside the base directory";
  // The NUL row builds its string with an explicit length of 3, since a plain literal would end at
  // the NUL.
  const std::vector<std::pair<json, Expected>> cases = {
      {{{"directory", 17}, {"path", "today/x.log"}}, logs / "today/x.log"},
      {{{"directory", 17}, {"path", "./a//../b.log/"}}, logs / "b.log"},
      {{{"directory", 17}, {"path", ""}}, logs},
      {{{"directory", 17}, {"path", nullptr}}, logs},
      {{{"directory", 21}, {"path", "a/.."}}, home_},
      {{{"directory", 17}, {"path", ".."}}, Refusal{outside}},
      {{{"directory", 17}, {"path", "a/../../../x"}}, Refusal{outside}},
      {{{"directory", 14}, {"path", "/etc/passwd"}}, Refusal{outside}},
      {{{"directory", 21}, {"path", std::string("a\0b", 3)}},
       Refusal{"the path contains a NUL character"}},
      {{{"directory", 14}, {"path", 7}}, Refusal{"invalid argument `path`: expected a string"}},
      {json::object(), Refusal{"missing required argument `directory`"}},
      {{{"directory", 0}},
       Refusal{"unknown base directory 0: expected a base directory number from 1 to 23"}},
      {{{"directory", 24}},
       Refusal{"unknown base directory 24: expected a base directory number from 1 to 23"}},
      {{{"directory", -14}},
       Refusal{"unknown base directory -14: expected a base directory number from 1 to 23"}},
      {{{"directory", "AppData"}},
       Refusal{"invalid argument `directory`: expected a base directory number from 1 to 23"}},
      {{{"directory", 14.5}},
       Refusal{"invalid argument `directory`: expected a base directory number from 1 to 23"}},
  };
  std::vector<bridge_fixture::Answer> answers;
  inside_loop([&] {
    for (const auto& [args, _] : cases)
      answers.push_back(call("plugin:path|resolve_directory", args));
  });
  for (std::size_t i = 0; i < cases.size(); ++i)
    expect_answer(answers[i], cases[i].second, cases[i].first.dump());
}

// These answers follow POSIX rules: C:\x is not absolute, a leading dot as in .bashrc is no
// extension, and join keeps the last part's trailing slash. A non-string inside paths is refused
// the same way as a paths value that is not an array.
TEST_F(PathCommands, StringCommandsAnswerByThePlatformRules) {
  start();
  // resolve builds on the working directory, so its rows expect answers under this one.
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string key;
    json args;
    int status;
    json answer;  // the JSON answer, or the refusal text
  };
  const std::vector<Case> cases = {
      {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, 200, "b"},
      {"plugin:path|basename", {{"path", "/a/b/"}}, 200, "b"},
      {"plugin:path|dirname", {{"path", "/a/b/"}}, 200, "/a"},
      {"plugin:path|extname", {{"path", "x.tar.gz"}}, 200, ".gz"},
      {"plugin:path|extname", {{"path", ".bashrc"}}, 200, ""},
      {"plugin:path|is_absolute", {{"path", "/x"}}, 200, true},
      {"plugin:path|is_absolute", {{"path", "C:\\x"}}, 200, false},
      {"plugin:path|join", {{"paths", json::array({"a", "..", "b", "c/"})}}, 200, "b/c/"},
      {"plugin:path|normalize", {{"path", ""}}, 200, "."},
      {"plugin:path|resolve", {{"paths", json::array({"x", "../y"})}}, 200, cwd + "/y"},
      {"plugin:path|resolve", {{"paths", json::array()}}, 200, cwd},
      {"plugin:path|basename", json::object(), 400, "missing required argument `path`"},
      {"plugin:path|basename", {{"path", 1}}, 400, "invalid argument `path`: expected a string"},
      {"plugin:path|basename",
       {{"path", "a"}, {"ext", 3}},
       400,
       "invalid argument `ext`: expected a string"},
      {"plugin:path|join",
       {{"paths", "a"}},
       400,
       "invalid argument `paths`: expected an array of strings"},
      {"plugin:path|join",
       {{"paths", json::array({"a", 1})}},
       400,
       "invalid argument `paths`: expected an array of strings"},
      {"plugin:path|resolve", json::object(), 400, "missing required argument `paths`"},
  };
  std::vector<bridge_fixture::Answer> answers;
  inside_loop([&] {
    for (const auto& c : cases) answers.push_back(call(c.key, c.args));
  });
  // A 200 answer is compared as parsed JSON, any other as raw body text.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(answers[i].status, c.status) << c.key << " " << c.args.dump();
    if (c.status == 200)
      EXPECT_EQ(answers[i].json(), c.answer) << c.key << " " << c.args.dump();
    else
      EXPECT_EQ(answers[i].body, c.answer.get<std::string>()) << c.key << " " << c.args.dump();
  }
}

}  // namespace
