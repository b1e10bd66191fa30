#include "casement/glob.hpp"

#include <cstddef>
#include <optional>

namespace casement {
namespace {

struct ClassMatch {
  std::size_t end;  // index just past the closing ']'
  bool matched;
};

// Matches `c` against the class opening at pattern[open] == '['. Returns nothing when
// the class has no closing ']', in which case the '[' stands for itself.
std::optional<ClassMatch> match_class(std::string_view pattern, std::size_t open, char c) {
  std::size_t i = open + 1;
  bool negate = false;
  if (i < pattern.size() && pattern[i] == '!') {
    negate = true;
    ++i;
  }
  const auto ch = static_cast<unsigned char>(c);
  bool matched = false;
  bool first = true;
  while (i < pattern.size()) {
    // A ']' right after the opening (or after '!') is a member, not the end.
    if (pattern[i] == ']' && !first) return ClassMatch{i + 1, matched != negate};
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const auto low = static_cast<unsigned char>(pattern[i]);
    ++i;
    unsigned char high = low;
    // "a-z" is a range; a '-' just before the closing ']' is a member.
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      high = static_cast<unsigned char>(pattern[i]);
      ++i;
    }
    if (low <= ch && ch <= high) matched = true;
  }
  return std::nullopt;
}

}  // namespace

// One backtrack point, the most recent '*': since '*' matches any run, letting it
// absorb one more character is the only retry ever needed. Time is O(pattern * text).
bool glob_match(std::string_view pattern, std::string_view text) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = kNone;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      bool matched = false;
      std::size_t next = p + 1;
      if (c == '?') {
        matched = true;
      } else if (c == '[') {
        if (auto cls = match_class(pattern, p, text[t])) {
          matched = cls->matched;
          next = cls->end;
        } else {
          matched = text[t] == '[';
        }
      } else if (c == '\\' && p + 1 < pattern.size()) {
        matched = pattern[p + 1] == text[t];
        next = p + 2;
      } else {
        // Includes a trailing '\', which stands for itself.
        matched = c == text[t];
      }
      if (matched) {
        p = next;
        ++t;
        continue;
      }
    }
    if (star_p == kNone) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace casement
