/*
 * Checks the base64 pair by encoding and decoding short texts, and pins the exact error text the
 * decoder gives for each kind of bad input.
 */
#include "update/base64.h"

#include <gtest/gtest.h>

namespace tandemo_helper {
namespace {

TEST(Base64, RoundTripsEveryRemainder) {
  // Lengths 0 to 4 and 21 leave remainders 0, 1 and 2 after division by 3, so encodings with no,
  // two and one `=` all occur.
  for (const std::string text : {"", "a", "ab", "abc", "abcd", "untrusted comment: x\n"}) {
    const std::string encoded =
        base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
  }
}

TEST(Base64, MalformedInputGivesTheDecoderMessage) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Offsets count from zero and symbols are decimal byte values: `$` is 36 at index 2. A bad
  // symbol is reported before a bad length, so five-byte `YWJj\n` names its newline. In `YR==` the
  // R is 17, binary 010001; its low four bits belong to no byte and must be zero.
  const Case cases[] = {
      {"ab$d", "Invalid symbol 36, offset 2."},
      {"ab=d", "Invalid symbol 61, offset 2."},
      {"YWJj\n", "Invalid symbol 10, offset 4."},
      {"YWJjZ", "Invalid input length: 5"},
      {"YWI", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"YWJj=", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},
  };
  for (const Case& c : cases) {
    auto decoded = base64_decode(c.input);
    ASSERT_FALSE(decoded.ok()) << c.input;
    EXPECT_EQ(decoded.error().message, c.error) << c.input;
  }
}

}  // namespace
}  // namespace tandemo_helper
