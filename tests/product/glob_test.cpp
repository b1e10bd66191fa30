/*
 * Table-driven checks of glob_match(pattern, text), which matches the whole text case-sensitively.
 * The rules covered are '*' and '?' (with no special treatment of '/'), bracket classes with
 * ranges and '!' negation, and backslash escapes. A second test bounds running time on many stars
 * against a long text.
 */
#include "casement/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace casement {
namespace {

// One row of the table: the pattern, the text, and the expected result.
struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

// Edge rules fixed by the table: ']' right after '[' or "[!" is a class member, and '-' at either
// end of a class is literal. A reversed range such as z-a matches nothing. An unterminated '[' and
// a trailing backslash stand for themselves, and class bytes compare as unsigned.
const Case kCases[] = {
    // Literals match the whole string, case-sensitively.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", "", false},
    {"", "", true},
    {"", "a", false},
    // '*' matches any run, empty included, across '/'.
    {"*", "main", true},
    {"*", "", true},
    {"**", "x", true},
    {"a**b", "ab", true},
    {"a*c", "a/b/c", true},
    {"win-*", "win-", true},
    {"win-*", "win-12", true},
    {"win-*", "win", false},
    {"*-main", "settings-main", true},
    {"*-main", "settings-main2", false},
    {"*a*b*c*", "xaybzc", true},
    {"*a*b*c*", "xaybz", false},
    {"*ab", "aab", true},
    {"*ab", "abab", true},
    {"a*b*", "ab", true},
    // '?' matches exactly one character.
    {"ma?n", "main", true},
    {"ma?n", "ma/n", true},
    {"ma?n", "man", false},
    {"ma?n", "maiin", false},
    {"?", "", false},
    {"?*", "", false},
    {"*?", "a", true},
    // Classes.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[abc]", "", false},
    {"[abc]", "ab", false},
    {"[a-z]", "q", true},
    {"[a-z]", "Q", false},
    {"[a-cx-z]", "y", true},
    {"[a-cx-z]", "m", false},
    {"win[0-9]", "win7", true},
    {"win[0-9]", "win", false},
    {"win[0-9]*", "win7-tools", true},
    {"[z-a]", "m", false},
    {"[/]", "/", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    {"[]a]", "]", true},  // ']' first is a member
    {"[]a]", "a", true},
    {"[]a]", "b", false},
    // Negation.
    {"[!x]", "y", true},
    {"[!x]", "x", false},
    {"[!x]", "", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "b", false},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"main-[!0-9]*", "main-x1", true},
    {"main-[!0-9]*", "main-1x", false},
    // Bytes above 0x7f compare as unsigned.
    {"[\x80-\xff]", "\xc3", true},
    {"[\x80-\xff]", "a", false},
    {"[!\x80-\xff]", "\xc3", false},
    // An unterminated '[' is a literal.
    {"[", "[", true},
    {"[ab", "[ab", true},
    {"[ab", "a", false},
    {"x[!", "x[!", true},
    {"*[", "ab[", true},
    // Escapes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\?", "a", false},
    {"\\[a]", "[a]", true},
    {"\\[a]", "a", false},
    {"\\a", "a", true},
    {"a\\\\b", "a\\b", true},
    {"a\\", "a\\", true},  // a trailing backslash stands for itself
    {"a\\", "a", false},
    {"[\\]]", "]", true},
    {"[\\!a]", "!", true},
    {"[\\!a]", "b", false},
    {"[a\\-z]", "-", true},
    {"[a\\-z]", "b", false},
    {"*\\*", "abc*", true},
    {"*\\*", "abc", false},
};

TEST(Glob, Table) {
  for (const auto& c : kCases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  }
}

// Twenty stars against 5000 'a's allow an enormous number of ways to split the text. These calls
// return only if the matcher does not try every split of every star.
TEST(Glob, ManyStarsAgainstLongTextFinish) {
  // Exponential backtracking would not return from these.
  const std::string text(5000, 'a');
  EXPECT_FALSE(glob_match("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", text));
  // Each '?' consumes one character and no 'b' ever appears, so the answer is false.
  EXPECT_FALSE(glob_match("*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*b", text));
}

}  // namespace
}  // namespace casement
