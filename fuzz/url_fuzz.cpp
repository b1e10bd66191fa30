// Parsing, serialising and resolving arbitrary text must never crash, and whatever
// parses must serialise to text that parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "casement/url.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Serialising and reading back must give the same components.
void check_round_trip(const casement::Url& url) {
  const auto again = casement::Url::parse(url.str());
  check(again.ok());
  check(*again == url);
  check(again->str() == url.str());
  check(again->scheme() == url.scheme());
  check(again->has_authority() == url.has_authority());
  check(again->host() == url.host());
  check(again->port() == url.port());
  check(again->query() == url.query());
  check(again->fragment() == url.fragment());
  check(again->same_origin(url) == url.has_authority());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  static const auto base = casement::Url::parse("http://a/b/c/d;p?q");
  check(base.ok());

  if (auto url = casement::Url::parse(text)) {
    check_round_trip(*url);
    // A freshly parsed path never needs the "/." guard, so it reads back unchanged.
    check(casement::Url::parse(url->str())->path() == url->path());
    (void)url->effective_port();
    for (std::string_view reference : {"", "g", "../../g", "/./g", "//h/p", "?y", "#s", ".."}) {
      if (auto resolved = url->resolve(reference)) check_round_trip(*resolved);
    }
  }

  if (auto resolved = base->resolve(text)) {
    check_round_trip(*resolved);
    // Resolution removes every dot segment.
    const std::string& path = resolved->path();
    check(path.find("/./") == std::string::npos && path.find("/../") == std::string::npos);
  }
  return 0;
}
