#pragma once
// Glob patterns for window and web-view labels: `*` any run, `?` one character,
// `[abc]`, `[a-z]`, `[!x]` classes, and `\` to take the next character literally.
#include <string_view>

namespace casement {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace casement
