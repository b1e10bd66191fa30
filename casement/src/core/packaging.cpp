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
  for (const Kind& kind : kinds) {
    bool equal = true;
    for (std::size_t i = 0; i < kPackagingMarkerLength && equal; ++i) {
      char expected = i < kPackagingMarkerPrefixLength
                          ? kPackagingMarkerPrefix[i]
                          : kind.code[i - kPackagingMarkerPrefixLength];
      equal = marker.bytes[i] == expected;
    }
    if (equal) return kind.answer;
  }
  return std::nullopt;
}

}  // namespace casement
