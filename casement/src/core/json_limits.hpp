#pragma once
// What a page's JSON text may be before anything parses it: nested no deeper than a limit
// that no call of the CRM comes near, so that nothing that later copies, serialises or
// delivers a parsed value recurses without a bound. And a way through for text whose only
// fault is a lone surrogate escape ("\uD800" without its pair), which the JSON parser refuses
// outright: in a message of many calls one such call must not make the others unreadable.
#include <cstddef>
#include <string>
#include <string_view>

namespace casement::detail {

inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonScan {
  // The deepest nesting of arrays and objects seen; the scan stops once it passes `limit`.
  std::size_t depth = 0;
  bool too_deep = false;
  // A \u escape of a surrogate that is not half of a pair.
  bool lone_surrogates = false;
};

// One pass over `text`, which need not be valid JSON: strings and their escapes are
// followed, so that brackets inside strings do not count.
JsonScan scan_json(std::string_view text, std::size_t limit = kMaxJsonDepth);

// `text` with every lone surrogate escape written as \uFFFD, the replacement character.
std::string replace_lone_surrogates(std::string_view text);

// "nested deeper than 128 levels", for rejection texts.
std::string too_deep_text();

}  // namespace casement::detail
