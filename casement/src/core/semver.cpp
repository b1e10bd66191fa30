/*
 * Parses and orders semantic versions (MAJOR.MINOR.PATCH, an optional "-" pre-release and an
 * optional "+" build metadata). Parser::run cuts the text at the first '+', then at the first '-'
 * before that. It checks the three numbers and then the dot-separated identifiers. Every failure
 * goes through fail, which prefixes the escaped and shortened input. compare looks at the numbers
 * and then the pre-release identifiers, and never at the build metadata; str writes the fields
 * back out.
 */
#include "casement/semver.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace casement {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Versions can arrive from update feeds; keep the echoed text printable and short.
std::string quote(std::string_view text) {
  // At most 80 bytes are echoed, with "..." added when more were cut off. Control bytes, non-ASCII
  // bytes, '"' and '\\' are written as \xNN, so a newline shows as \x0a.
  constexpr std::size_t kMax = 80;
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += text[i];
    }
  }
  if (text.size() > kMax) out += "...";
  out += '"';
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<SemVer> run() {
    SemVer v;
    if (text_.empty()) return fail("empty string");
    if (text_[0] == 'v' || text_[0] == 'V') return fail("leading 'v' is not allowed");

    // The pre-release starts at the first '-' only if it comes before any '+', since
    // build metadata may itself contain '-'.
    const std::size_t plus = text_.find('+');
    // Example "1.2.3-rc.1+build-5": plus is 10, before_build is "1.2.3-rc.1", dash is 5 and core
    // is "1.2.3". When there is no '+', substr(0, npos) keeps the whole text.
    const std::string_view before_build = text_.substr(0, plus);
    const std::size_t dash = before_build.find('-');
    const std::string_view core = before_build.substr(0, dash);

    // The leading parts are checked before the count so that "-x" or "alpha" is
    // reported as a bad number rather than as too few parts.
    std::vector<std::string_view> parts = split(core);
    static constexpr const char* kNames[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3 && i < parts.size(); ++i) {
      auto error = parse_number(parts[i], kNames[i], *fields[i]);
      if (error) return fail(*error);
    }
    if (parts.size() != 3) {
      return fail("expected MAJOR.MINOR.PATCH, found " + std::to_string(parts.size()) +
                  (parts.size() == 1 ? " part" : " parts"));
    }

    if (dash != std::string_view::npos) {
      const std::string_view pre = before_build.substr(dash + 1);
      if (auto error = check_identifiers(pre, "pre-release", true)) return fail(*error);
      v.pre = std::string(pre);
    }
    if (plus != std::string_view::npos) {
      const std::string_view build = text_.substr(plus + 1);
      if (auto error = check_identifiers(build, "build metadata", false)) return fail(*error);
      v.build = std::string(build);
    }
    return v;
  }

 private:
  Error fail(const std::string& why) const {
    return invalid_argument("invalid semantic version " + quote(text_) + ": " + why);
  }

  // Empty pieces are kept: "1..2" gives "1", "", "2", and "" gives one empty piece. That lets
  // empty parts and identifiers get their own error messages.
  static std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = s.find('.', start);
      out.push_back(s.substr(start, dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return out;
  }

  static std::optional<std::string> parse_number(std::string_view s, const char* name,
                                                 std::uint64_t& out) {
    if (s.empty()) return std::string(name) + " version is empty";
    if (!all_digits(s)) {
      return std::string(name) + " version " + quote(s) + " is not a number";
    }
    if (s.size() > 1 && s[0] == '0') {
      return std::string(name) + " version " + quote(s) + " has a leading zero";
    }
    std::uint64_t value = 0;
    for (char c : s) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // value*10+digit fits exactly when value <= (UINT64_MAX-digit)/10. "18446744073709551616"
      // fails on its last digit, because 1844674407370955161 is greater than 1844674407370955160.
      if (value > (UINT64_MAX - digit) / 10) {
        return std::string(name) + " version " + quote(s) + " does not fit in 64 bits";
      }
      value = value * 10 + digit;
    }
    out = value;
    return std::nullopt;
  }

  static std::optional<std::string> check_identifiers(std::string_view s, const char* what,
                                                      bool numeric_no_leading_zero) {
    if (s.empty()) return std::string(what) + " is empty";
    for (std::string_view id : split(s)) {
      if (id.empty()) return std::string(what) + " has an empty identifier";
      for (char c : id) {
        if (!is_ident_char(c)) {
          return std::string(what) + " identifier " + quote(id) + " may only contain [0-9A-Za-z-]";
        }
      }
      // Only pre-release identifiers reject leading zeros, and only when they are all digits: "01"
      // fails, but "0a" passes, and "001" passes in build metadata.
      if (numeric_no_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id)) {
        return std::string(what) + " identifier " + quote(id) + " has a leading zero";
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
};

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Pre-release numeric identifiers have no size limit; without leading zeros the
// longer one is the larger, and equal lengths compare digit by digit.
int compare_identifier(std::string_view a, std::string_view b) {
  // Numeric identifiers rank below alphanumeric ones, and alphanumeric ones compare by byte in
  // ASCII order. For "9" against "10", the lengths 1 and 2 decide, giving -1.
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
  }
  if (a_num) return -1;
  if (b_num) return 1;
  return sign(a.compare(b));
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) { return Parser(text).run(); }

// The numbers are printed in decimal, and pre and build are written only when non-empty, so parse
// followed by str gives back the accepted text.
std::string SemVer::str() const {
  std::string out =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre.empty()) out += '-' + pre;
  if (!build.empty()) out += '+' + build;
  return out;
}

// Build metadata takes no part, so "1.0.0+a" and "1.0.0+b" compare as 0.
int SemVer::compare(const SemVer& other) const {
  if (int c = compare_numbers(major, other.major)) return c;
  if (int c = compare_numbers(minor, other.minor)) return c;
  if (int c = compare_numbers(patch, other.patch)) return c;
  // A version without a pre-release ranks above any pre-release of it.
  if (pre.empty() || other.pre.empty()) {
    if (pre.empty() && other.pre.empty()) return 0;
    return pre.empty() ? 1 : -1;
  }
  std::string_view a = pre;
  std::string_view b = other.pre;
  // Identifiers are compared pairwise from the left. When all shared ones are equal, the side with
  // more identifiers ranks higher: "alpha" against "alpha.1" is -1.
  while (true) {
    const std::size_t a_dot = a.find('.');
    const std::size_t b_dot = b.find('.');
    if (int c = compare_identifier(a.substr(0, a_dot), b.substr(0, b_dot))) return c;
    const bool a_more = a_dot != std::string_view::npos;
    const bool b_more = b_dot != std::string_view::npos;
    if (!a_more || !b_more) return a_more == b_more ? 0 : (a_more ? 1 : -1);
    a.remove_prefix(a_dot + 1);
    b.remove_prefix(b_dot + 1);
  }
}

}  // namespace casement
