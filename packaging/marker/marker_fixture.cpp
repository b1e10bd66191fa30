// A real executable with one packaging-kind marker. It prints the code it reads from its
// own read-only data at run time, which shows that a rewritten file still runs and sees
// the new code.
#include <array>
#include <cstdio>

#include "marker_prefix.hpp"

extern const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker;
constinit const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker =
    casement::packaging_marker_text("UNP");

int main() {
  // Through a volatile pointer, so the compiler cannot fold the text into the code.
  const char* volatile text = kPackagingMarker.data();
  std::printf("%.3s\n", text + casement::kPackagingMarkerPrefixLength);
  return 0;
}
