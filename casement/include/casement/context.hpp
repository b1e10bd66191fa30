#pragma once
// The start-up context: everything the shell needs to run one application, built once
// by the program's context builder and then owned by the shell.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casement/acl.hpp"
#include "casement/config.hpp"
#include "casement/semver.hpp"

namespace casement {

// 8-bit RGBA pixels, rows top to bottom.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Web content the executable carries itself. This program carries none, but the
// tables exist so that a shell serving its own pages has a place for them.
struct EmbeddedAssets {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> global_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
};

// The packaging-kind marker as it sits in the executable. Read through a volatile
// pointer so that the installer's rewrite of the file is what the running program sees.
struct PackagingMarker {
  const volatile char* bytes = nullptr;
  std::size_t length = 0;
};

struct Context {
  Config config;
  PackageInfo package;
  std::optional<Icon> default_window_icon;
  Grant grant;
  std::vector<PermissionCatalogue> catalogues;
  PackagingMarker marker;
  EmbeddedAssets assets;
};

// The answer to the packaging-kind query: "deb", "rpm", "appimage", "msi", "nsis", or
// nothing for an unpackaged or unknown marker.
std::optional<std::string_view> bundle_type(PackagingMarker marker);

}  // namespace casement
