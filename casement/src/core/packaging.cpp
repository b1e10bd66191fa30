#include <array>

#include "casement/context.hpp"
#include "casement/packaging.hpp"

namespace casement {

std::optional<std::string_view> bundle_type(PackagingMarker marker) {
  if (marker.bytes == nullptr || marker.length != kPackagingMarkerLength) return std::nullopt;
  struct Kind {
    const char* code;
    std::string_view answer;
  };
  static constexpr std::array<Kind, 5> kinds{{
      {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"}}};
  // Prefix and code are compared apart: a full marker text in this binary would be a
  // second marker, which the installer-building step refuses.
  for (std::size_t i = 0; i < kPackagingMarkerPrefixLength; ++i)
    if (marker.bytes[i] != kPackagingMarkerPrefix[i]) return std::nullopt;
  for (const Kind& kind : kinds) {
    bool equal = true;
    for (std::size_t i = 0; i < kPackagingMarkerCodeLength && equal; ++i)
      equal = marker.bytes[kPackagingMarkerPrefixLength + i] == kind.code[i];
    if (equal) return kind.answer;
  }
  return std::nullopt;
}

}  // namespace casement
