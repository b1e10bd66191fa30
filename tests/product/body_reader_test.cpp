// The request body reader both native backends use: it reads up to one byte past the limit
// and no further, however the engine's stream hands out its bytes, and a stream that fails
// fails the read rather than give a call part of its arguments.
#include <gtest/gtest.h>

#include <string>

#include "transport/custom_scheme.hpp"

namespace {

using casement::Error;
using casement::Result;

// A stream over `text` that gives at most `chunk` bytes a read, and fails at `fail_at` bytes.
struct Stream {
  std::string text;
  std::size_t chunk = 1 << 20;
  std::size_t fail_at = std::string::npos;
  std::size_t at = 0;
  Result<std::size_t> operator()(char* buffer, std::size_t want) {
    if (at >= fail_at) return Error{"the stream broke"};
    std::size_t n = std::min({want, chunk, text.size() - at});
    text.copy(buffer, n, at);
    at += n;
    return n;
  }
};

TEST(BodyReader, ReadsOneBytePastTheLimitAndNoFurther) {
  struct Case {
    std::size_t size, chunk, limit, expected;
  };
  for (const Case& c : {Case{10, 3, 100, 10}, Case{100, 7, 100, 100}, Case{101, 7, 100, 101},
                        Case{5000000, 65536, 100, 101}, Case{300000, 1, 200000, 200001},
                        Case{0, 1, 10, 0}}) {
    Stream stream{std::string(c.size, 'x'), c.chunk};
    auto body = casement::transport::read_body(std::ref(stream), c.limit);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->size(), c.expected) << c.size << " bytes in chunks of " << c.chunk;
    EXPECT_LE(stream.at, c.limit + 1) << "nothing past the limit's byte is taken from the stream";
  }
}

TEST(BodyReader, AStreamThatFailsFailsTheRead) {
  Stream stream{std::string(1000, 'x'), 100, 500};
  auto body = casement::transport::read_body(std::ref(stream), 10000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "the stream broke");
}

}  // namespace
