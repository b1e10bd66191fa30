#pragma once
// Text helpers shared by the core and the backends.
#include <string>
#include <string_view>

namespace casement {

// Percent-decodes a URL path segment; a malformed escape clears `ok`.
std::string percent_decode(std::string_view text, bool& ok);

bool is_valid_utf8(std::string_view text);

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
std::string win32_error_text(unsigned long code);
#endif

}  // namespace casement
