// What the probe and its reader inside the program agree on.
#pragma once

#include <cstddef>

namespace casement_probe {

// Posted to the program's window; the hooked reader answers it and the program never sees it.
inline constexpr wchar_t kRequestMessage[] = L"casement-probe-read";
// The probe makes both before it asks; the reader writes a JSON text into the one and
// signals the other.
inline constexpr wchar_t kReadingName[] = L"casement-probe-reading";
inline constexpr wchar_t kDoneName[] = L"casement-probe-reading-done";
inline constexpr std::size_t kReadingSize = 1 << 16;

}  // namespace casement_probe
