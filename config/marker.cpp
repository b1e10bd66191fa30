// The packaging-kind marker. The installer-building step rewrites its last three bytes
// in the executable file; the unpackaged build carries a code no installer uses.
#include <array>

#include "casement/packaging.hpp"
#include "veskora_config.hpp"

namespace veskora {

// One copy of the text, in read-only data, with external linkage so nothing is folded.
extern const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker;
constinit const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker =
    casement::packaging_marker_text("UNP");

casement::PackagingMarker packaging_marker() {
  // Read through a volatile pointer: the program must see what the installer wrote into
  // the file, not what the compiler knew when it built it.
  const char* volatile bytes = kPackagingMarker.data();
  return casement::PackagingMarker{bytes, casement::kPackagingMarkerLength};
}

}  // namespace veskora
