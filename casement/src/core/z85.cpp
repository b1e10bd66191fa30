/*
 * Converts bytes to Z85 text and back, mapping each four bytes to five characters from an
 * 85-character alphabet. The encoder reads each four bytes as one big-endian 32-bit number and
 * writes its base-85 digits most significant first. The decoder looks each character up in a
 * reverse table built at compile time, where -1 marks characters outside the alphabet, and adds
 * the digits up in 64 bits so it can reject values above 32 bits. Empty input in either direction
 * gives empty output.
 */
#include "core/z85.hpp"

#include <array>

namespace casement {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

// Every byte that is not in the alphabet keeps -1, and that is how the decoder spots bad
// characters.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    // The cast to unsigned char keeps bytes above 0x7F at indexes 128 to 255 rather than negative
    // ones.
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kReverse = make_reverse();

// Writes two lowercase hex digits, then the character in quotes only when it is printable and not
// a space, so 0x41 becomes "0x41 'A'" and 0x0a stays "0x0a".
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "0x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  if (byte > 0x20 && byte < 0x7F) {
    out += " '";
    out += c;
    out += '\'';
  }
  return out;
}

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) {
    return invalid_argument("Z85 encode: input length " + std::to_string(data.size()) +
                            " is not a multiple of 4");
  }
  std::string out;
  out.reserve(data.size() / 4 * 5);
  // For example, bytes 00 00 00 55 give the value 85, and 85 is 1×85+0, so the digits are
  // 0,0,0,1,0 and the output is "00010".
  for (std::size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // Filling from the end puts the least significant digit last.
    for (int j = 4; j >= 0; --j) {
      group[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return invalid_argument("Z85 decode: input length " + std::to_string(text.size()) +
                            " is not a multiple of 5");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 85^5 exceeds 2^32, so a group can name a value that four bytes cannot hold.
    std::uint64_t value = 0;
    for (std::size_t j = i; j < i + 5; ++j) {
      // The cast to unsigned char keeps high bytes from producing a negative index.
      const int digit = kReverse[static_cast<unsigned char>(text[j])];
      if (digit < 0) {
        return invalid_argument("Z85 decode: character " + describe_char(text[j]) + " at offset " +
                                std::to_string(j) + " is not in the Z85 alphabet");
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Five copies of the alphabet's last character sum to 85^5−1 = 4,437,053,124, which is above
    // 4,294,967,295 and so is rejected.
    if (value > 0xFFFFFFFFu) {
      return invalid_argument("Z85 decode: group at offset " + std::to_string(i) + " (\"" +
                              std::string(text.substr(i, 5)) + "\") exceeds 32 bits");
    }
    // Each shift followed by narrowing to eight bits writes the bytes big-endian, which undoes the
    // encoder's packing.
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace casement
