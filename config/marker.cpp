// The packaging-kind marker. The installer-building step rewrites its last three bytes
// in the executable file; the unpackaged build carries a code no installer uses.
#include "casement/packaging.hpp"
#include "veskora_config.hpp"

namespace veskora {
namespace {

constexpr char kMarkerText[] = "__CASEMENT_PACKAGE_KIND:UNP";
static_assert(sizeof(kMarkerText) - 1 == casement::kPackagingMarkerLength);

// Volatile, and kept by the linker, so the compiler never folds the bytes into code:
// the running program must see what the installer wrote into the file.
[[gnu::used]] const volatile char marker[sizeof(kMarkerText)] = {
    kMarkerText[0],  kMarkerText[1],  kMarkerText[2],  kMarkerText[3],  kMarkerText[4],
    kMarkerText[5],  kMarkerText[6],  kMarkerText[7],  kMarkerText[8],  kMarkerText[9],
    kMarkerText[10], kMarkerText[11], kMarkerText[12], kMarkerText[13], kMarkerText[14],
    kMarkerText[15], kMarkerText[16], kMarkerText[17], kMarkerText[18], kMarkerText[19],
    kMarkerText[20], kMarkerText[21], kMarkerText[22], kMarkerText[23], kMarkerText[24],
    kMarkerText[25], kMarkerText[26], '\0'};

}  // namespace

casement::PackagingMarker packaging_marker() {
  return casement::PackagingMarker{marker, casement::kPackagingMarkerLength};
}

}  // namespace veskora
