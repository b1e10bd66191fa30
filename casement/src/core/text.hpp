#pragma once
// Text helpers shared by the core and the backends. The Windows build's UTF-16 helpers
// come with the public OS services.
#include <string>
#include <string_view>

#include "casement/system.hpp"

namespace casement {

// Percent-decodes a URL path segment; a malformed escape clears `ok`.
std::string percent_decode(std::string_view text, bool& ok);

bool is_valid_utf8(std::string_view text);

}  // namespace casement
