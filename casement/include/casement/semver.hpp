#pragma once
// Semantic Versioning 2.0.0.
#include <cstdint>
#include <string>
#include <string_view>

#include "casement/result.hpp"

namespace casement {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers without the leading '-', empty if none
  std::string build;  // dot-separated identifiers without the leading '+', empty if none

  static Result<SemVer> parse(std::string_view text);
  std::string str() const;
  // Precedence per section 11 (build metadata ignored): <0, 0, >0.
  int compare(const SemVer& other) const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace casement
