// Parsing arbitrary text must never crash, and whatever parses must print as the same
// text and parse back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "casement/semver.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = casement::SemVer::parse(text);
  if (!version) {
    check(version.error().message.starts_with("invalid semantic version \""));
    return 0;
  }
  // The grammar has one spelling per version, so printing gives back the input.
  check(version->str() == text);
  auto again = casement::SemVer::parse(version->str());
  check(again.ok());
  check(*again == *version);
  check(again->compare(*version) == 0);

  // Precedence must be antisymmetric against a few fixed points.
  for (std::string_view other : {"0.0.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0", "2.0.0+b"}) {
    auto fixed = casement::SemVer::parse(other);
    check(fixed.ok());
    const int a = version->compare(*fixed);
    const int b = fixed->compare(*version);
    check((a < 0 && b > 0) || (a > 0 && b < 0) || (a == 0 && b == 0));
  }
  return 0;
}
