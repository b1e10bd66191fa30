#pragma once
// Finding and rewriting the packaging-kind marker in an executable file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "casement/result.hpp"

namespace casement::marker {

// True when `code` is exactly three uppercase ASCII letters.
bool is_valid_code(std::string_view code);

// The offset of the one marker in `bytes` (prefix followed by three uppercase letters),
// or an error when there is none or more than one.
Result<std::size_t> find_marker(std::string_view bytes);

// The code of the file's one marker. The file must be an ELF or PE executable.
Result<std::string> read_code(const std::filesystem::path& file);

// Replaces the code of the file's one marker with `code`, leaving every other byte as it
// was. The new contents go to a temporary file in the same folder, which is synced and
// renamed over the original, so any failure leaves the original untouched.
Result<void> write_code(const std::filesystem::path& file, std::string_view code);

}  // namespace casement::marker
