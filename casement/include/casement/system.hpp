#pragma once
// The shell's operating-system services that a program's own start-up code uses too.
#include <string>
#include <string_view>

namespace casement {

// Writes straight to the standard error handle the starting process gave us (a GUI
// program on Windows has no C runtime stream bound to it otherwise).
void write_stderr(std::string_view text);

#ifdef _WIN32
// UTF-8 and UTF-16, for the wide-character Windows API.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for a Windows error code, with the code.
std::string win32_error_text(unsigned long code);
#endif

}  // namespace casement
