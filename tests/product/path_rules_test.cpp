// The lexical path rules, POSIX and Windows, by case tables. The ordinary rows agree with
// what the common path libraries answer; the Windows rows also pin drive-relative paths,
// UNC and device roots, and verbatim paths that are kept as written.
#include "core/path_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using casement::path_rules::Style;
namespace pr = casement::path_rules;

// One row of expected results: the basename, dirname, extname, absoluteness and normalized form of
// path, all under a single style.
struct PathCase {
  std::string path;
  std::string basename;
  std::string dirname;
  std::string extname;
  bool absolute;
  std::string normalized;
};

// Runs every function on each row under one style and also normalizes the expected normalized form
// a second time; each failure carries the row's path through SCOPED_TRACE.
void check(Style style, const std::vector<PathCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(pr::basename(style, c.path), c.basename);
    EXPECT_EQ(pr::dirname(style, c.path), c.dirname);
    EXPECT_EQ(pr::extname(style, c.path), c.extname);
    EXPECT_EQ(pr::is_absolute(style, c.path), c.absolute);
    EXPECT_EQ(pr::normalize(style, c.path), c.normalized);
    // Normalizing twice changes nothing.
    EXPECT_EQ(pr::normalize(style, c.normalized), c.normalized);
  }
}

// dirname works on the text as written, so "/a/./b/../c" gives "/a/./b/.." while normalize folds
// it to "/a/c". "a/.." normalizes to "." but "a/../" gives "./", because a trailing slash
// survives. "/.." stays "/", since nothing climbs above the root. "//" keeps both slashes as its
// dirname yet normalizes to "/". For extname a single leading dot belongs to the name, so
// ".bashrc" has no extension, but "..a" gives ".a" and "..." gives ".".
TEST(PathRules, PosixComponents) {
  // path, basename, dirname, extname, absolute, normalize
  check(Style::Posix, {
                          {"", "", ".", "", false, "."},
                          {"a", "a", ".", "", false, "a"},
                          {".", ".", ".", "", false, "."},
                          {"..", "..", ".", "", false, ".."},
                          {"...", "...", ".", ".", false, "..."},
                          {".bashrc", ".bashrc", ".", "", false, ".bashrc"},
                          {"a.", "a.", ".", ".", false, "a."},
                          {".a.b", ".a.b", ".", ".b", false, ".a.b"},
                          {"..a", "..a", ".", ".a", false, "..a"},
                          {"a.b.c", "a.b.c", ".", ".c", false, "a.b.c"},
                          {"/", "", "/", "", true, "/"},
                          {"//", "", "//", "", true, "/"},
                          {"///a", "a", "///", "", true, "/a"},
                          {"/a/b/", "b", "/a", "", true, "/a/b/"},
                          {"/a/b.txt/", "b.txt", "/a", ".txt", true, "/a/b.txt/"},
                          {"/a/b", "b", "/a", "", true, "/a/b"},
                          {"a//b", "b", "a", "", false, "a/b"},
                          {"a/.hidden", ".hidden", "a", "", false, "a/.hidden"},
                          {"a/..", "..", "a", "", false, "."},
                          {"a/../", "..", "a", "", false, "./"},
                          {"./a/", "a", ".", "", false, "a/"},
                          {"/a/./b/../c", "c", "/a/./b/..", "", true, "/a/c"},
                          {"../../a", "a", "../..", "", false, "../../a"},
                          {"/..", "..", "/", "", true, "/"},
                          {"/../a/", "a", "/..", "", true, "/a/"},
                          // A backslash is an ordinary character here.
                          {"a\\b", "a\\b", ".", "", false, "a\\b"},
                          {"C:\\x.txt", "C:\\x.txt", ".", ".txt", false, "C:\\x.txt"},
                      });
}

TEST(PathRules, WindowsComponents) {
  check(Style::Windows,
        {
            {"", "", ".", "", false, "."},
            {"file.txt", "file.txt", ".", ".txt", false, "file.txt"},
            {"a\\b/c", "c", "a\\b", "", false, "a\\b\\c"},
            // Drives: the letter's case is kept, either separator closes the root.
            {"C:", "", "C:", "", false, "C:."},
            {"C:\\", "", "C:\\", "", true, "C:\\"},
            {"c:/", "", "c:/", "", true, "c:\\"},
            {"C:a", "a", "C:", "", false, "C:a"},
            {"C:..\\a", "a", "C:..", "", false, "C:..\\a"},
            {"C:\\a\\b", "b", "C:\\a", "", true, "C:\\a\\b"},
            {"C:/a/b/", "b", "C:/a", "", true, "C:\\a\\b\\"},
            {"C:\\a\\.\\b\\..\\..\\..", "..", "C:\\a\\.\\b\\..\\..", "", true, "C:\\"},
            {"C:\\dir.d\\", "dir.d", "C:\\", ".d", true, "C:\\dir.d\\"},
            {"C:\\a\\.bashrc", ".bashrc", "C:\\a", "", true, "C:\\a\\.bashrc"},
            // Rooted on the current drive.
            {"\\a", "a", "\\", "", true, "\\a"},
            {"/a", "a", "/", "", true, "\\a"},
            {"\\\\", "", "\\\\", "", true, "\\"},
            {"\\\\\\a", "a", "\\\\\\", "", true, "\\a"},
            // UNC: the share is part of the root and ".." never climbs above it.
            {"\\\\server", "", "\\\\server", "", true, "\\\\server\\"},
            {"\\\\server\\share", "", "\\\\server\\share", "", true, "\\\\server\\share\\"},
            {"\\\\server\\share\\", "", "\\\\server\\share\\", "", true, "\\\\server\\share\\"},
            {"//server/share/a/../b", "b", "//server/share/a/..", "", true, "\\\\server\\share\\b"},
            {"\\\\server\\share\\..\\..", "..", "\\\\server\\share\\..", "", true,
             "\\\\server\\share\\"},
            // Device paths are normalized below their device.
            {"\\\\.\\COM1", "", "\\\\.\\COM1", "", true, "\\\\.\\COM1"},
            {"\\\\.\\C:\\a\\..\\b", "b", "\\\\.\\C:\\a\\..", "", true, "\\\\.\\C:\\b"},
            {"//./C:/a", "a", "//./C:/", "", true, "\\\\.\\C:\\a"},
            // Verbatim paths: Windows passes them on untouched, so do we; only "\" separates.
            {"\\\\?\\C:\\a\\..\\b", "b", "\\\\?\\C:\\a\\..", "", true, "\\\\?\\C:\\a\\..\\b"},
            {"\\\\?\\C:\\", "", "\\\\?\\C:\\", "", true, "\\\\?\\C:\\"},
            {"\\\\?\\C:/a/b", "/a/b", "\\\\?\\C:", "", true, "\\\\?\\C:/a/b"},
            {"\\\\?\\UNC\\srv\\sh\\a.log", "a.log", "\\\\?\\UNC\\srv\\sh\\", ".log", true,
             "\\\\?\\UNC\\srv\\sh\\a.log"},
            {"\\\\?\\", "", "\\\\?\\", "", true, "\\\\?\\"},
        });
}

// The ending is cut only on an exact, case-sensitive match, after trailing separators are dropped.
// For example, "a.txt" with "txt" leaves "a.", "aaa" with "aaa" leaves an empty name, and an empty
// or non-matching ending leaves the name whole.
TEST(PathRules, BasenameCutsTheGivenEnding) {
  struct Case {
    Style style;
    std::string path, ext, expected;
  };
  const std::vector<Case> cases = {
      {Style::Posix, "/a/b.txt", ".txt", "b"},
      {Style::Posix, "/a/b.txt/", ".txt", "b"},
      {Style::Posix, "a.txt", "txt", "a."},
      {Style::Posix, "a.TXT", ".txt", "a.TXT"},  // endings are compared exactly
      {Style::Posix, "aaa", "aaa", ""},
      {Style::Posix, "a.txt", ".md", "a.txt"},
      {Style::Posix, "a.txt", "", "a.txt"},
      {Style::Windows, "C:\\dir\\report.pdf", ".pdf", "report"},
      {Style::Windows, "C:/dir/report.pdf/", ".pdf", "report"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pr::basename(c.style, c.path, c.ext), c.expected) << c.path << " " << c.ext;
}

// join concatenates and normalizes, skips empty parts ({"", ""} gives ".") and keeps a trailing
// separator, and an absolute later part does not restart it ({"a", "/b"} gives "a/b"). Under
// POSIX, resolve restarts at the rightmost absolute part, otherwise builds on the working
// directory, drops a trailing separator and stops at the root. For example, {"..", "a"} gives
// /work/a and {"/", "..", ".."} gives "/".
TEST(PathRules, JoinAndResolve) {
  struct Case {
    Style style;
    std::vector<std::string> parts;
    std::string joined;
    std::string resolved;  // against the working directory below
  };
  // Fixed working directories, one per style, so resolve answers do not depend on where the test
  // runs.
  const std::string posix_cwd = "/work/cwd";
  const std::string windows_cwd = "C:\\work\\cwd";
  const std::vector<Case> cases = {
      {Style::Posix, {}, ".", "/work/cwd"},
      {Style::Posix, {"", ""}, ".", "/work/cwd"},
      {Style::Posix, {"a", "b"}, "a/b", "/work/cwd/a/b"},
      {Style::Posix, {"/a", "b/", "../c"}, "/a/c", "/a/c"},
      {Style::Posix, {"a", "/b"}, "a/b", "/b"},
      {Style::Posix, {"a/", "/b/"}, "a/b/", "/b"},
      {Style::Posix, {"..", "a"}, "../a", "/work/a"},
      {Style::Posix, {"/", "..", ".."}, "/", "/"},
      {Style::Windows, {}, ".", "C:\\work\\cwd"},
      {Style::Windows, {"a", "b"}, "a\\b", "C:\\work\\cwd\\a\\b"},
      {Style::Windows, {"C:\\a", "..\\b"}, "C:\\b", "C:\\b"},
      {Style::Windows, {"a", "..", ".."}, "..", "C:\\work"},
      // Joining never makes a UNC root that no part named.
      {Style::Windows, {"\\", "\\server", "share"}, "\\server\\share", "C:\\server\\share"},
      {Style::Windows, {"\\\\server", "share"}, "\\\\server\\share\\", "\\\\server\\share"},
      {Style::Windows, {"//server/share", "x"}, "\\\\server\\share\\x", "\\\\server\\share\\x"},
      {Style::Windows, {"\\\\s\\sh", "x", "..", ".."}, "\\\\s\\sh\\", "\\\\s\\sh\\"},
      {Style::Windows, {"C:\\a", "D:\\b"}, "C:\\a\\D:\\b", "D:\\b"},
      // A rooted path takes the drive of what is to its right, else the working one's.
      {Style::Windows, {"\\a", "b"}, "\\a\\b", "C:\\a\\b"},
      {Style::Windows, {"\\a", "D:b"}, "\\a\\D:b", "D:\\a\\b"},
      // Drive letters match whatever their case; the rightmost spelling is kept.
      {Style::Windows, {"c:\\a", "C:b"}, "c:\\a\\C:b", "C:\\a\\b"},
      {Style::Windows, {"C:x"}, "C:x", "C:\\work\\cwd\\x"},
      {Style::Windows, {"c:x"}, "c:x", "c:\\work\\cwd\\x"},
      // Another drive's working directory is not known: its root stands in.
      {Style::Windows, {"D:x", "y"}, "D:x\\y", "D:\\x\\y"},
      // Verbatim parts are kept as written, with what follows joined on.
      {Style::Windows, {"\\\\?\\C:\\a", "b/c"}, "\\\\?\\C:\\a\\b/c", "\\\\?\\C:\\a\\b/c"},
      {Style::Windows, {"\\\\?\\C:\\a", "..", "b"}, "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {Style::Windows, {"C:\\a", "\\\\?\\D:\\x"}, "C:\\a\\?\\D:\\x", "\\\\?\\D:\\x"},
  };
  for (const auto& c : cases) {
    // Lists the parts, each in quotes, for the failure messages; the working directory is chosen
    // by the row's style.
    std::string shown;
    for (const auto& p : c.parts) shown += "\"" + p + "\" ";
    const std::string& cwd = c.style == Style::Posix ? posix_cwd : windows_cwd;
    EXPECT_EQ(pr::join(c.style, c.parts), c.joined) << "join " << shown;
    EXPECT_EQ(pr::resolve(c.style, c.parts, cwd), c.resolved) << "resolve " << shown;
  }
}

// join_inside returns the base joined with the normalized relative path, or an error whose message
// is compared exactly. An empty relative path gives the base without its trailing separator, and
// "/" with "etc" gives "/etc" without a doubled slash. Under Windows, absolute, rooted,
// other-drive, UNC and verbatim relative parts are refused, and so is a name made of dots and
// spaces. Under POSIX a backslash is ordinary, so a\..\..\b is one name and is accepted.
TEST(PathRules, JoinInsideKeepsToTheBase) {
  struct Case {
    Style style;
    std::string base, relative;
    std::string expected;  // empty: refused
    std::string refusal;
  };
  const std::string outside = "the path must stay inside the base directory";
  const std::vector<Case> cases = {
      {Style::Posix, "/home/u/.local/share", "", "/home/u/.local/share", ""},
      {Style::Posix, "/home/u/.local/share/", "", "/home/u/.local/share", ""},
      {Style::Posix, "/home/u", "logs/x.log", "/home/u/logs/x.log", ""},
      {Style::Posix, "/home/u", "./a//b/", "/home/u/a/b", ""},
      {Style::Posix, "/home/u", "a/../b", "/home/u/b", ""},
      {Style::Posix, "/home/u", "a/..", "/home/u", ""},
      {Style::Posix, "/", "etc", "/etc", ""},
      {Style::Posix, "/home/u", "a\\..\\..\\b", "/home/u/a\\..\\..\\b", ""},
      {Style::Posix, "/home/u", "..", "", outside},
      {Style::Posix, "/home/u", "a/../../b", "", outside},
      {Style::Posix, "/home/u", "/etc/passwd", "", outside},
      {Style::Posix, "/home/u", std::string("a\0b", 3), "", "the path contains a NUL character"},
      {Style::Windows, "C:\\Users\\u\\AppData\\Local\\Temp\\", "",
       "C:\\Users\\u\\AppData\\Local\\Temp", ""},
      {Style::Windows, "C:\\Users\\u", "logs/x.log", "C:\\Users\\u\\logs\\x.log", ""},
      {Style::Windows, "C:\\", "a", "C:\\a", ""},
      {Style::Windows, "C:\\Users\\u", "a\\..\\..", "", outside},
      {Style::Windows, "C:\\Users\\u", "a/../../b", "", outside},
      {Style::Windows, "C:\\Users\\u", "C:\\Windows", "", outside},
      {Style::Windows, "C:\\Users\\u", "D:x", "", outside},
      {Style::Windows, "C:\\Users\\u", "\\Windows", "", outside},
      {Style::Windows, "C:\\Users\\u", "//server/share", "", outside},
      {Style::Windows, "C:\\Users\\u", "\\\\?\\C:\\x", "", outside},
      {Style::Windows, "C:\\Users\\u", "a\\.. \\..\\x", "",
       "the path has a name made only of dots and spaces (\".. \"), which Windows does not keep "
       "as written"},
  };
  // ASSERT stops the whole test at the first row whose success or failure is wrong, so later rows
  // go unchecked. A wrong success prints the value; a wrong failure prints the error message.
  for (const auto& c : cases) {
    auto got = pr::join_inside(c.style, c.base, c.relative);
    if (c.expected.empty()) {
      ASSERT_FALSE(got.ok()) << c.relative << " gave " << *got;
      EXPECT_EQ(got.error().message, c.refusal) << c.relative;
    } else {
      ASSERT_TRUE(got.ok()) << c.relative << ": " << got.error().message;
      EXPECT_EQ(*got, c.expected) << c.relative;
    }
  }
}

}  // namespace
