#pragma once
// Z85 (ZeroMQ RFC 32): binary as printable text, 4 bytes to 5 characters. Used for
// keys and tokens that must travel through text-only channels.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casement/result.hpp"

namespace casement {

// Fails unless the length is a multiple of 4; Z85 has no padding.
Result<std::string> z85_encode(std::span<const std::uint8_t> data);

// Fails unless the length is a multiple of 5, every character is in the Z85 alphabet
// and every 5-character group stays within 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace casement
