// Download file names, the reservation of a free name, the temporary file and the
// download folder, on a real file system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gtk/download.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = casement::gtk::download_files;

// Reads the whole file as raw bytes, so the tests compare exactly what was written.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps the bytes as given; an existing file is truncated first, and empty text leaves
// a zero-length file.
void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A set makes the comparison independent of the order the directory is iterated in; hidden names
// are listed too.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Each test gets a new directory of its own, made by mkdtemp and removed with everything in it
// afterwards.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer; a failure
    // stops the test here.
    std::string pattern = (fs::temp_directory_path() / "download-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The pattern now holds the name mkdtemp actually created.
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Directory parts are dropped whether separated by / or \, leading dots and trailing dots or
// spaces go, control and right-to-left override characters are removed, invalid UTF-8 bytes become
// U+FFFD, other letters stay, and a name left empty becomes "download".
TEST(DownloadNames, OnlyTheLastPartOfASuggestedNameIsKept) {
  struct Case {
    const char* suggested;
    const char* saved;
  } cases[] = {
      {"candidates.csv", "candidates.csv"},
      {"../x.csv", "x.csv"},
      {"..\\..\\x.csv", "x.csv"},
      {"/etc/passwd", "passwd"},
      {"reports/2024/q1.pdf", "q1.pdf"},
      {"folder/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {" . ", "download"},
      {".bashrc", "bashrc"},
      {"...hidden.txt", "hidden.txt"},
      {"name. . ", "name"},
      {"a\x01"
       "b\nc\x7f.csv",
       "abc.csv"},
      {"report\u202Efdp.exe", "reportfdp.exe"},
      {"\xff\xfe.csv", "\uFFFD\uFFFD.csv"},
      {"Bewerber Übersicht (final).xlsx", "Bewerber Übersicht (final).xlsx"},
  };
  // The suggested name is streamed so a failure says which case it was.
  for (const auto& c : cases) EXPECT_EQ(files::safe_name(c.suggested), c.saved) << c.suggested;
}

// The limit is 200 bytes with the extension: 300 a's plus ".csv" keeps 196 a's plus 4 bytes of
// extension.
TEST(DownloadNames, ALongNameIsShortenedOnACharacterBoundaryKeepingItsExtension) {
  std::string ascii = files::safe_name(std::string(300, 'a') + ".csv");
  EXPECT_EQ(ascii, std::string(196, 'a') + ".csv");

  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "é";
  std::string shortened = files::safe_name(accented + ".csv");
  EXPECT_LE(shortened.size(), 200u);
  EXPECT_EQ(shortened.substr(shortened.size() - 4), ".csv");
  std::string stem = shortened.substr(0, shortened.size() - 4);
  // Each é is two bytes in UTF-8, so an odd stem means the cut fell inside one.
  EXPECT_EQ(stem.size() % 2, 0u) << "a character was cut in half";
  EXPECT_EQ(stem, accented.substr(0, stem.size()));
}

// Zero leaves the name alone; the number goes before the last extension, except that tar.gz counts
// as one, and an overlong last part is not taken as an extension, so the number goes at the end.
TEST(DownloadNames, CopiesAreNumberedBeforeTheExtension) {
  struct Case {
    const char* name;
    int n;
    const char* numbered;
  } cases[] = {
      {"candidates.csv", 0, "candidates.csv"},
      {"candidates.csv", 1, "candidates (1).csv"},
      {"candidates.csv", 12, "candidates (12).csv"},
      {"archive.tar.gz", 2, "archive (2).tar.gz"},
      {"README", 3, "README (3)"},
      {"a.b.c", 1, "a.b (1).c"},
      {"notes.a-very-long-extension-part", 1, "notes.a-very-long-extension-part (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::numbered(c.name, c.n), c.numbered) << c.name;
}

// Each reservation creates its file, so the second call sees "(1)" taken and moves on to "(2)";
// the existing file is never touched.
TEST_F(Folder, AReservationNeverTakesAnExistingName) {
  write(root / "candidates.csv", "original");
  auto first = files::reserve(root, "candidates.csv");
  auto second = files::reserve(root, "candidates.csv");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(first->filename(), "candidates (1).csv");
  EXPECT_EQ(second->filename(), "candidates (2).csv");
  EXPECT_EQ(read(root / "candidates.csv"), "original");
  // The reservation holds its name on disk as an empty file.
  EXPECT_EQ(fs::file_size(*first), 0u);

  // A free name is taken as it is.
  auto fresh = files::reserve(root, "other.csv");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, root / "other.csv");

  // In a folder that does not exist the error carries the system's own message.
  auto nowhere = files::reserve(root / "missing", "x.csv");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().message.find("No such file or directory"), std::string::npos)
      << nowhere.error().message;
}

TEST_F(Folder, TheTemporaryFileIsHiddenBesideTheFinalOneAndNewEachTime) {
  fs::path final = root / "candidates (1).csv";
  auto a = files::make_temporary(final);
  auto b = files::make_temporary(final);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& t : {*a, *b}) {
    EXPECT_EQ(t.parent_path(), root);
    // rfind with position 0 is a starts-with test: a dot, the final name, a dot, then something
    // unique.
    EXPECT_EQ(t.filename().string().rfind(".candidates (1).csv.", 0), 0u) << t;
    EXPECT_TRUE(fs::exists(t));
  }
}

// The temporary file, its ".wkdownload" companion and the still-empty reserved final file are all
// removed.
TEST_F(Folder, DiscardingLeavesNothingButWhatIsNotOurs) {
  fs::path final = root / "x.csv";
  fs::path temporary = root / ".x.csv.abcdef";
  write(final, "");
  write(temporary, "partial");
  write(fs::path(temporary.string() + ".wkdownload"), "partial");
  files::discard(temporary, final);
  EXPECT_EQ(listing(root), std::set<std::string>{});

  // A final name that holds data is no reservation of ours any more.
  write(final, "someone else's");
  // A second discard, with the temporary already gone, must leave a final file that now has
  // content.
  files::discard(temporary, final);
  EXPECT_EQ(read(final), "someone else's");
}

// HOME and XDG_CONFIG_HOME point into the test directory and XDG_DOWNLOAD_DIR is cleared, so the
// user's own settings cannot change the result; all three are put back afterwards.
class DownloadFolder : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"}) {
      const char* value = getenv(name);
      // nullopt records a variable that was unset, so teardown unsets it instead of setting it to
      // empty.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    unsetenv("XDG_DOWNLOAD_DIR");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The environment is restored before the directory it pointed into is removed.
    Folder::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Each step adds a higher-ranked source and expects it to win: nothing gives $HOME/Downloads, the
// variable beats that, and the user-dirs.dirs entry, with $HOME expanded, beats the variable.
TEST_F(DownloadFolder, IsTheConfiguredFolderElseTheVariableElseDownloadsAndIsCreated) {
  auto fallback = files::download_folder();
  ASSERT_TRUE(fallback) << fallback.error().message;
  EXPECT_EQ(*fallback, root / "Downloads");
  EXPECT_TRUE(fs::is_directory(root / "Downloads"));

  setenv("XDG_DOWNLOAD_DIR", (root / "from variable" / "inner").c_str(), 1);
  auto variable = files::download_folder();
  ASSERT_TRUE(variable) << variable.error().message;
  EXPECT_EQ(*variable, root / "from variable" / "inner");
  EXPECT_TRUE(fs::is_directory(*variable));

  // The file is looked for under XDG_CONFIG_HOME, which points here.
  fs::create_directories(root / "config");
  write(root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  auto configured = files::download_folder();
  ASSERT_TRUE(configured) << configured.error().message;
  EXPECT_EQ(*configured, root / "Téléchargements");
  EXPECT_TRUE(fs::is_directory(*configured));

  // A folder that cannot be made says which and why.
  write(root / "blocked", "a file");
  write(root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/blocked/dl\"\n");
  auto blocked = files::download_folder();
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find((root / "blocked" / "dl").string()), std::string::npos)
      << blocked.error().message;
}

}  // namespace
