/*
 * Decodes and encodes standard base64. Decoding checks the whole text first (symbols, length,
 * padding) and only then shifts six-bit values into bytes, so the second loop can use the table
 * without testing its entries again. Both directions rest on one alphabet string, from which the
 * decode table is built at compile time.
 */
#include "update/base64.h"

#include <array>

namespace tandemo_helper {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kInvalid = -1;

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  for (int& entry : table)
    entry = kInvalid;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return table;
}
constexpr std::array<int, 256> kDecode = make_decode_table();

Error invalid_symbol(unsigned char symbol, size_t offset) {
  return make_error("Invalid symbol " + std::to_string(symbol) + ", offset " +
                    std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // Symbols before the padding; anything after the first "=" must be padding.
  size_t symbols = text.size();
  // Only trailing "=" is stripped: in "QQ=A" nothing is, and the "=" at offset 2 is reported as an
  // invalid symbol.
  while (symbols > 0 && text[symbols - 1] == '=')
    --symbols;
  const size_t padding = text.size() - symbols;

  for (size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] == kInvalid)
      return invalid_symbol(c, i);
  }
  // A single symbol left over carries six bits, too few for a byte.
  if (symbols % 4 == 1)
    return make_error("Invalid input length: " + std::to_string(text.size()));
  // Canonical padding: exactly enough "=" to complete the last group of four.
  const size_t expected_padding = (4 - symbols % 4) % 4;
  // Two symbols over need two "=", three need one and a full group needs none, so unpadded text is
  // refused.
  if (padding != expected_padding)
    return make_error("Invalid padding");

  std::vector<uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < symbols; ++i) {
    // Bits already written out stay above the waiting ones and fall off at the top; only the
    // lowest bit_count bits still matter.
    bits = (bits << 6) | static_cast<uint32_t>(kDecode[static_cast<unsigned char>(text[i])]);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<uint8_t>((bits >> bit_count) & 0xFF));
    }
  }
  // Leftover bits of the last symbol must be zero, or two texts would decode to the same bytes.
  if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
    // "QR==" gives the byte 0x41 and leaves 0001, so it ends here, while "QQ==" leaves 0000 and
    // passes.
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    return make_error("Invalid last symbol " + std::to_string(last) + ", offset " +
                      std::to_string(symbols - 1) + ".");
  }
  return out;
}

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += kBase64Alphabet[(group >> 6) & 63];
    out += kBase64Alphabet[group & 63];
  }
  // One byte fills two symbols once zeros are added below it: 0x41 becomes "QQ==". base64_decode
  // insists on those zeros.
  if (size - i == 1) {
    const uint32_t group = uint32_t{data[i]} << 16;
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const uint32_t group = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += kBase64Alphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace tandemo_helper
