// A minimal GUI program built with the same resources and image settings as Veskora CRM,
// so the executable checks run, and can be shown to fail, independently of the program.
#include <windows.h>

#include <array>

#include "marker_prefix.hpp"

extern const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker;
constinit const std::array<char, casement::kPackagingMarkerLength + 1> kPackagingMarker =
    casement::packaging_marker_text("UNP");

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Reads the marker at run time, as the shell does, so it stays in the read-only data.
  const char* volatile text = kPackagingMarker.data();
  return text[casement::kPackagingMarkerPrefixLength] == 'U' ? 0 : 1;
}
