#pragma once
// The packaging-kind marker: 24 fixed characters and a three-letter code that the
// installer-building step rewrites in the executable file.
#include <cstddef>
#include <optional>
#include <string_view>

namespace casement {

inline constexpr char kPackagingMarkerPrefix[] = "__CASEMENT_PACKAGE_KIND:";
inline constexpr std::size_t kPackagingMarkerPrefixLength = sizeof(kPackagingMarkerPrefix) - 1;
inline constexpr std::size_t kPackagingMarkerLength = kPackagingMarkerPrefixLength + 3;
static_assert(kPackagingMarkerPrefixLength == 24);

}  // namespace casement
