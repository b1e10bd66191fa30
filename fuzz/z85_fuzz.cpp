// Decoding arbitrary text must never crash; what decodes must encode back to the same
// text, and any 4-aligned bytes must survive encode then decode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/z85.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = casement::z85_decode(text)) {
    check(decoded->size() == size / 5 * 4);
    auto encoded = casement::z85_encode(*decoded);
    check(encoded.ok());
    check(*encoded == text);
  } else {
    check(!decoded.error().message.empty());
  }

  const std::span<const std::uint8_t> bytes(data, size);
  auto encoded = casement::z85_encode(bytes);
  check(encoded.ok() == (size % 4 == 0));
  const auto aligned = bytes.first(size / 4 * 4);
  auto aligned_text = casement::z85_encode(aligned);
  check(aligned_text.ok());
  check(aligned_text->size() == aligned.size() / 4 * 5);
  auto back = casement::z85_decode(*aligned_text);
  check(back.ok());
  check(back->size() == aligned.size());
  check(std::equal(back->begin(), back->end(), aligned.begin()));
  return 0;
}
