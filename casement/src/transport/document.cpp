#include "transport/document.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/os.hpp"

namespace casement::transport {

platform::DocumentId mint_document() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<std::uint8_t, 16> bytes{};
  // Without the random source no token can be unguessable; a backend that could not mint
  // one would hand other documents' data to whoever guessed it.
  if (!os::random_bytes(bytes)) throw std::runtime_error("no random bytes for a document token");
  std::string token;
  std::uint32_t bits = 0;
  int held = 0;
  for (std::uint8_t b : bytes) {
    bits = bits << 8 | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      token += kAlphabet[(bits >> held) & 63];
    }
  }
  if (held) token += kAlphabet[(bits << (6 - held)) & 63];
  return {token};
}

}  // namespace casement::transport
