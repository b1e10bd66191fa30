/*
 * Scans JSON text without parsing it, following strings and skipping each backslash escape whole
 * so that quotes and brackets inside strings are not counted. scan_json measures nesting against a
 * limit and notes lone surrogates; replace_lone_surrogates copies the text with those escapes
 * rewritten. Both rely on escape_length for the span of an escape.
 */
#include "core/json_limits.hpp"

#include <optional>

namespace casement::detail {
namespace {

// Reads exactly four hex digits of either case, e.g. "00e9" gives 0xE9; a short or non-hex run
// answers nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value << 4 | digit;
  }
  return value;
}

bool high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// At `at` (just after a backslash inside a string): how many bytes the escape takes after the
// backslash, and whether it is a lone surrogate.
std::size_t escape_length(std::string_view text, std::size_t at, bool& lone) {
  lone = false;
  if (at >= text.size()) return 0;
  // Any other escape, such as \" or \n, spans one byte, so an escaped quote never ends a string.
  if (text[at] != 'u') return 1;
  auto unit = hex4(text, at + 1);
  if (!unit) return 1;
  if (low(*unit)) {
    lone = true;
    return 5;
  }
  if (!high(*unit)) return 5;
  // A high surrogate is whole only with a low one in the very next escape.
  if (at + 6 < text.size() && text[at + 5] == '\\' && text[at + 6] == 'u') {
    auto next = hex4(text, at + 7);
    if (next && low(*next)) return 11;
  }
  lone = true;
  return 5;
}

}  // namespace

JsonScan scan_json(std::string_view text, std::size_t limit) {
  JsonScan scan;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        bool lone = false;
        // Puts i on the escape's last byte, which the loop's ++i then steps past; a 0 at the end
        // of the text leaves i alone and the loop ends.
        i += escape_length(text, i + 1, lone);
        scan.lone_surrogates |= lone;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > scan.depth) scan.depth = depth;
        if (depth > limit) {
          scan.too_deep = true;
          return scan;
        }
        break;
      case ']':
      case '}':
        // A closer with no opener leaves depth at 0 instead of wrapping the unsigned count.
        if (depth) --depth;
        break;
      default:
        break;
    }
  }
  return scan;
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    bool lone = false;
    std::size_t length = escape_length(text, i + 1, lone);
    if (lone)
      out += "\\uFFFD";
    else
      out.append(text.substr(i, 1 + length));
    i += length;
  }
  return out;
}

std::string too_deep_text() {
  return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

}  // namespace casement::detail
