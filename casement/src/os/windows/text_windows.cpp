// UTF-16 conversions and system error texts of the Windows build.
#include <windows.h>

#include "casement/system.hpp"

namespace casement {

// Makes two passes: the first call, with no buffer, returns the UTF-16 unit count, and the second
// fills a string of exactly that size.
std::wstring widen(std::string_view utf8) {
  // Returns early on empty input because a length of 0 makes the conversion call fail.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Uses the same two-pass sizing as widen in the other direction, with the count in UTF-8 bytes.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // FormatMessageW allocates the buffer itself, which is why LocalFree follows on every path.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) {
    text = narrow(std::wstring_view(buffer, n));
    // Trims the trailing line break, carriage returns and spaces from the system message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  char code_text[32];
  wsprintfA(code_text, "0x%08lX", code);
  // With no system text the code is shown in hex, so 5 becomes "error 0x00000005"; otherwise it
  // follows the text in decimal, as in "... (os error 5)".
  return text.empty() ? std::string("error ") + code_text
                      : text + " (os error " + std::to_string(code) + ")";
}
}  // namespace casement
