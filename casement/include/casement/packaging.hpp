#pragma once
// The packaging-kind marker: a 27-byte ASCII text in the executable's read-only data,
// these 24 fixed characters followed by a three-letter code naming the kind of installer
// the executable was packaged into. The installer-building step (casement-marker) finds
// the one place in the file where the prefix is followed by three uppercase letters and
// rewrites the code, so the prefix must not appear anywhere else followed by such letters.
#include <array>
#include <cstddef>

namespace casement {

inline constexpr char kPackagingMarkerPrefix[] = "__CASEMENT_PACKAGE_KIND:";
inline constexpr std::size_t kPackagingMarkerPrefixLength = sizeof(kPackagingMarkerPrefix) - 1;
inline constexpr std::size_t kPackagingMarkerCodeLength = 3;
inline constexpr std::size_t kPackagingMarkerLength =
    kPackagingMarkerPrefixLength + kPackagingMarkerCodeLength;
static_assert(kPackagingMarkerPrefixLength == 24);
static_assert(kPackagingMarkerLength == 27);

// The full marker text plus a terminating NUL, for the one definition that the program
// keeps in its read-only data and reads through a pointer, e.g.
//   extern const std::array<char, 28> kPackagingMarker;
//   constinit const std::array<char, 28> kPackagingMarker = packaging_marker_text("UNP");
// Build nothing else with it: every further full text in the binary (say, "DEB" for a
// comparison) would be a second marker that the rewriting step refuses.
consteval std::array<char, kPackagingMarkerLength + 1> packaging_marker_text(
    const char (&code)[kPackagingMarkerCodeLength + 1]) {
  std::array<char, kPackagingMarkerLength + 1> text{};
  for (std::size_t i = 0; i < kPackagingMarkerPrefixLength; ++i)
    text[i] = kPackagingMarkerPrefix[i];
  for (std::size_t i = 0; i < kPackagingMarkerCodeLength; ++i) {
    if (code[i] < 'A' || code[i] > 'Z') throw "a packaging-kind code is three uppercase letters";
    text[kPackagingMarkerPrefixLength + i] = code[i];
  }
  return text;
}

}  // namespace casement
