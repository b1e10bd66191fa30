/*
 * Checks SemVer::parse, str, compare and == against tables. Valid strings must parse into their
 * numeric and text parts and print back unchanged. Invalid strings must fail with a message that
 * starts with the quoted input and names the reason. In each precedence chain, every later entry
 * must compare above every earlier one, checked in both directions. Build metadata must leave
 * compare at zero while == still tells the two values apart.
 */
#include "casement/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace casement {
namespace {

// One valid input with its expected parts; pre and build hold the text after '-' and '+' without
// those signs, and are empty when absent.
struct ValidCase {
  const char* text;
  // The largest uint64 value, 18446744073709551615, is a valid row, while one more is refused
  // below.
  std::uint64_t major, minor, patch;
  const char* pre;
  const char* build;
};

// Mostly the valid examples published with Semantic Versioning 2.0.0.
const ValidCase kValid[] = {
    {"0.1.1", 0, 1, 1, "", ""},
    {"0.0.4", 0, 0, 4, "", ""},
    {"1.2.3", 1, 2, 3, "", ""},
    {"10.20.30", 10, 20, 30, "", ""},
    {"1.1.2-prerelease+meta", 1, 1, 2, "prerelease", "meta"},
    {"1.1.2+meta", 1, 1, 2, "", "meta"},
    {"1.1.2+meta-valid", 1, 1, 2, "", "meta-valid"},
    {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
    {"1.0.0-alpha.beta.1", 1, 0, 0, "alpha.beta.1", ""},
    {"1.0.0-alpha0.valid", 1, 0, 0, "alpha0.valid", ""},
    {"1.0.0-alpha.0valid", 1, 0, 0, "alpha.0valid", ""},
    {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay", 1, 0, 0, "alpha-a.b-c-somethinglong",
     "build.1-aef.1-its-okay"},
    {"2.0.0-rc.1+build.123", 2, 0, 0, "rc.1", "build.123"},
    {"10.2.3-DEV-SNAPSHOT", 10, 2, 3, "DEV-SNAPSHOT", ""},
    {"1.2.3-SNAPSHOT-123", 1, 2, 3, "SNAPSHOT-123", ""},
    {"2.0.1-alpha.1227", 2, 0, 1, "alpha.1227", ""},
    {"1.0.0-alpha+beta", 1, 0, 0, "alpha", "beta"},
    {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", 1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"},
    {"1.2.3----R-S.12.9.1--.12+meta", 1, 2, 3, "---R-S.12.9.1--.12", "meta"},
    {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", 1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"},
    {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
    {"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},  // build identifiers may have leading zeros
    {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
    {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
    {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
    {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
    {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
    {"1.0.0-99999999999999999999999", 1, 0, 0, "99999999999999999999999", ""},
    {"18446744073709551615.18446744073709551615.18446744073709551615", 18446744073709551615u,
     18446744073709551615u, 18446744073709551615u, "", ""},
};

// str() must give back each input unchanged, so parsing keeps every identifier exactly as written.
// ASSERT stops the test at the first string that fails to parse.
TEST(SemVer, ParsesValidVersions) {
  for (const auto& c : kValid) {
    SCOPED_TRACE(c.text);
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->str(), c.text);
  }
}

// An invalid input and the reason its message must contain. The reason may be only the start of
// the message's tail, as in the rows ending at "may only contain". Counts use the singular for
// one: "found 1 part".
struct InvalidCase {
  const char* text;
  const char* reason;
};

// Mostly the invalid examples published with Semantic Versioning 2.0.0, plus the ones the
// uint64 fields cannot hold.
const InvalidCase kInvalid[] = {
    {"", "empty string"},
    {"1", "expected MAJOR.MINOR.PATCH, found 1 part"},
    {"1.1", "expected MAJOR.MINOR.PATCH, found 2 parts"},
    {"1.2", "expected MAJOR.MINOR.PATCH, found 2 parts"},
    {"1.2.3.DEV", "expected MAJOR.MINOR.PATCH, found 4 parts"},
    {"1.2-SNAPSHOT", "expected MAJOR.MINOR.PATCH, found 2 parts"},
    {"1.2-RC-SNAPSHOT", "expected MAJOR.MINOR.PATCH, found 2 parts"},
    {"1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788", "expected MAJOR.MINOR.PATCH, found 5 parts"},
    {"01.1.1", "major version \"01\" has a leading zero"},
    {"1.01.1", "minor version \"01\" has a leading zero"},
    {"1.1.01", "patch version \"01\" has a leading zero"},
    {"1..1", "minor version is empty"},
    {"1.1.", "patch version is empty"},
    {"1.1.1-", "pre-release is empty"},
    {"1.1.1+", "build metadata is empty"},
    {"1.1.1-+a", "pre-release is empty"},
    {"1.2.3-0123", "pre-release identifier \"0123\" has a leading zero"},
    {"1.2.3-0123.0123", "pre-release identifier \"0123\" has a leading zero"},
    {"1.0.0-01", "pre-release identifier \"01\" has a leading zero"},
    {"1.0.0-alpha.00", "pre-release identifier \"00\" has a leading zero"},
    {"1.1.2+.123", "build metadata has an empty identifier"},
    {"1.0.0-alpha..", "pre-release has an empty identifier"},
    {"1.0.0-alpha..1", "pre-release has an empty identifier"},
    {"1.0.0-alpha...1", "pre-release has an empty identifier"},
    {"1.0.0-alpha.", "pre-release has an empty identifier"},
    {"1.0.0-.alpha", "pre-release has an empty identifier"},
    {"1.0.0+a.", "build metadata has an empty identifier"},
    {"1.0.0-alpha_beta", "pre-release identifier \"alpha_beta\" may only contain [0-9A-Za-z-]"},
    {"9.8.7+meta+meta", "build metadata identifier \"meta+meta\" may only contain"},
    {"9.8.7-whatever+meta+meta", "build metadata identifier \"meta+meta\" may only contain"},
    {"1.0.0-\xc3\xa4", "pre-release identifier \"\\xc3\\xa4\" may only contain"},
    {"+invalid", "major version is empty"},
    {"-invalid", "major version is empty"},
    {"-invalid+invalid", "major version is empty"},
    {"-1.0.3-gamma+b7718", "major version is empty"},
    {"+justmeta", "major version is empty"},
    {"alpha", "major version \"alpha\" is not a number"},
    {"1.x", "minor version \"x\" is not a number"},
    {"1.2.3.x", "expected MAJOR.MINOR.PATCH, found 4 parts"},
    {"alpha.beta.1", "major version \"alpha\" is not a number"},
    {"v1.2.3", "leading 'v' is not allowed"},
    {"V1.2.3", "leading 'v' is not allowed"},
    {" 1.2.3", "major version \" 1\" is not a number"},
    {"1.2.3 ", "patch version \"3 \" is not a number"},
    {"1.2.3\n", "patch version \"3\\x0a\" is not a number"},
    {"1.2.3-a b", "pre-release identifier \"a b\" may only contain"},
    {"+1.2.3", "major version is empty"},
    {"1.+2.3", "minor version is empty"},
    {"18446744073709551616.0.0", "major version \"18446744073709551616\" does not fit in 64 bits"},
    {"0.99999999999999999999.0", "minor version \"99999999999999999999\" does not fit in 64 bits"},
    {"99999999999999999999999.999999999999999999.99999999999999999",
     "major version \"99999999999999999999999\" does not fit in 64 bits"},
};

// Control and non-ASCII bytes in the input appear in the quoted text as \x escapes, as the newline
// row and the non-ASCII row expect. The last check pins one whole message.
TEST(SemVer, RejectsInvalidVersionsSayingWhy) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.text);
    auto v = SemVer::parse(c.text);
    // On a wrong success the parsed value is printed back through str().
    ASSERT_FALSE(v.ok()) << v->str();
    const std::string& message = v.error().message;
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(message.rfind("invalid semantic version \"", 0), 0u) << message;
    // The reason is searched after the closing quote and colon, so a shortened reason still
    // matches.
    EXPECT_NE(message.find(std::string("\": ") + c.reason), std::string::npos) << message;
  }
  auto v = SemVer::parse("1.1");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message,
            "invalid semantic version \"1.1\": expected MAJOR.MINOR.PATCH, found 2 parts");
}

// The rows also pin that a release ranks above its pre-releases, that a longer identifier list
// ranks above its prefix (rc.1.0 above rc.1), and that numeric pre-release identifiers compare by
// value even past 64 bits, so 99999999999999999999 ranks above 10.
TEST(SemVer, PrecedenceChains) {
  // Each chain is strictly increasing.
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      // Numeric fields compare as numbers, not text.
      {"1.9.0", "1.10.0", "2.0.0", "10.0.0", "18446744073709551615.0.0"},
      {"0.0.9", "0.0.10", "0.1.0"},
      {"1.0.0-alpha.9", "1.0.0-alpha.10", "1.0.0-alpha.a"},
      // Numeric identifiers rank below alphanumeric ones, "0a" included.
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-0a", "1.0.0-a"},
      {"1.0.0-9999999999999999999", "1.0.0-10000000000000000000"},
      // ASCII order: '-' < digits < upper case < lower case.
      {"1.0.0--", "1.0.0-0-", "1.0.0-B", "1.0.0-a", "1.0.0-a.0", "1.0.0-a.b", "1.0.0-aa"},
      {"1.0.0-rc.1", "1.0.0-rc.1.0", "1.0.0-rc.1.1"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      auto a = SemVer::parse(chain[i]);
      ASSERT_TRUE(a.ok()) << a.error().message;
      EXPECT_EQ(a->compare(*a), 0) << chain[i];
      for (std::size_t j = i + 1; j < chain.size(); ++j) {
        auto b = SemVer::parse(chain[j]);
        ASSERT_TRUE(b.ok()) << b.error().message;
        // Checking both orders catches a compare that is not antisymmetric.
        EXPECT_LT(a->compare(*b), 0) << chain[i] << " < " << chain[j];
        EXPECT_GT(b->compare(*a), 0) << chain[j] << " > " << chain[i];
      }
    }
  }
}

// compare ignores build metadata but == does not: each pair compares equal in both orders, while
// == is false for values that differ only in build.
TEST(SemVer, BuildMetadataDoesNotAffectPrecedence) {
  const std::pair<const char*, const char*> pairs[] = {
      {"1.0.0+a", "1.0.0+b"},
      {"1.0.0", "1.0.0+20130313144700"},
      {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta"},
  };
  for (const auto& [x, y] : pairs) {
    auto a = SemVer::parse(x);
    auto b = SemVer::parse(y);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->compare(*b), 0) << x << " vs " << y;
    EXPECT_EQ(b->compare(*a), 0) << y << " vs " << x;
    EXPECT_FALSE(*a == *b);
  }
}

}  // namespace
}  // namespace casement
