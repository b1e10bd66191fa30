#include "core/z85.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace casement {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Z85, RfcVector) {
  const Bytes bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto encoded = z85_encode(bytes);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  EXPECT_EQ(*encoded, "HelloWorld");
  auto decoded = z85_decode("HelloWorld");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, bytes);
}

TEST(Z85, KnownGroups) {
  const std::pair<Bytes, const char*> cases[] = {
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0, 0, 0, 1}, "00001"},
      {{0, 0, 0, 84}, "0000#"},
      {{0, 0, 0, 85}, "00010"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // the largest group
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "00000%nSc0"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    auto encoded = z85_encode(bytes);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message;
    EXPECT_EQ(*encoded, text);
    auto decoded = z85_decode(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Z85, EveryAlphabetCharacterHasItsValue) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  ASSERT_EQ(alphabet.size(), 85u);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    SCOPED_TRACE(alphabet[i]);
    // In the first position a digit is worth 85^4.
    const std::uint64_t value = i * 85ull * 85 * 85 * 85;
    const std::string text = std::string(1, alphabet[i]) + "0000";
    auto decoded = z85_decode(text);
    if (value > 0xFFFFFFFFull) {
      EXPECT_FALSE(decoded.ok());
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const Bytes expected = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    EXPECT_EQ(*decoded, expected);
    auto encoded = z85_encode(expected);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, text);
  }
}

TEST(Z85, RandomKeysRoundTrip) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    Bytes key(16);
    for (auto& b : key) b = static_cast<std::uint8_t>(byte(rng));
    auto encoded = z85_encode(key);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message;
    ASSERT_EQ(encoded->size(), 20u);
    auto decoded = z85_decode(*encoded);
    ASSERT_TRUE(decoded.ok()) << *encoded << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, key) << *encoded;
  }
}

TEST(Z85, EncodeRejectsUnalignedLength) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 17u}) {
    const Bytes data(size, 0x42);
    auto encoded = z85_encode(data);
    ASSERT_FALSE(encoded.ok()) << size;
    EXPECT_EQ(encoded.error().message,
              "Z85 encode: input length " + std::to_string(size) + " is not a multiple of 4");
  }
}

TEST(Z85, DecodeRejectsInvalidText) {
  const std::pair<std::string, const char*> cases[] = {
      {"Hell", "input length 4 is not a multiple of 5"},
      {"HelloWorld!", "input length 11 is not a multiple of 5"},
      {"Hell ", "character 0x20 at offset 4 is not in the Z85 alphabet"},
      {"Hell\"", "character 0x22 '\"' at offset 4"},
      {"Hell'", "character 0x27"},
      {"Hell,", "character 0x2c"},
      {"Hell;", "character 0x3b"},
      {"Hell\\", "character 0x5c"},
      {"Hell_", "character 0x5f"},
      {"Hell`", "character 0x60"},
      {"Hell|", "character 0x7c"},
      {"Hell~", "character 0x7e"},
      {"HelloWorl\x80", "character 0x80 at offset 9"},
      {std::string("Hel\0o", 5), "character 0x00 at offset 3"},
      {"%nSc1", "group at offset 0 (\"%nSc1\") exceeds 32 bits"},
      {"00000#####", "group at offset 5 (\"#####\") exceeds 32 bits"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto decoded = z85_decode(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message.rfind("Z85 decode: ", 0), 0u) << decoded.error().message;
    EXPECT_NE(decoded.error().message.find(message), std::string::npos) << decoded.error().message;
  }
}

}  // namespace
}  // namespace casement
