/*
 * Converts the host text of a URL into its serialised form, or an error. parse_host picks the
 * route: brackets mean IPv6, opaque hosts are only checked and percent-encoded, and the rest is
 * decoded and mapped to an ASCII domain. A domain whose last label is numeric must then parse as
 * IPv4. Addresses go through an integer form and are written out again, so different spellings of
 * one address give the same text.
 */
#include "url/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "url/url_idna.h"
#include "url/url_percent_encode.h"

namespace tandemo_helper::url_detail {
namespace {

const Error kInvalidIpv4{"invalid IPv4 address"};
const Error kInvalidIpv6{"invalid IPv6 address"};

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9')
    return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f')
    return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F')
    return static_cast<int>(c - U'A' + 10);
  return -1;
}

// One part of an IPv4 address: decimal, octal with a leading "0" or hex with "0x". Values are
// capped just above 2^32, which is past every limit the caller checks.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty())
    return std::nullopt;
  // The prefix is stripped before the digits are read, so "0x" leaves nothing and counts as 0,
  // while a lone "0" stays decimal.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  uint64_t value = 0;
  constexpr uint64_t kCap = uint64_t{1} << 33;
  for (char c : input) {
    const int digit = hex_digit(static_cast<unsigned char>(c));
    if (digit < 0 || digit >= radix)
      return std::nullopt;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    // Capping at each step keeps a long run of digits from wrapping around to a small, acceptable
    // value.
    if (value > kCap)
      value = kCap;
  }
  return value;
}

// Whether the host parser must treat the domain as an IPv4 address: its last (non-empty)
// label is all digits or otherwise a valid IPv4 number such as "0x".
bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is still an address. split_on_dots returns at least
  // one part, which makes back() valid even for empty text.
  if (parts.back().empty()) {
    if (parts.size() == 1)
      return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1)
    parts.pop_back();
  if (parts.size() > 4)
    return kInvalidIpv4;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number)
      return kInvalidIpv4;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255)
      return kInvalidIpv4;
  }
  // The last part fills all the bytes the earlier ones leave. "127.1" has two parts, so the last
  // must be below 2^24, and the result is 127.0.0.1.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit)
    return kInvalidIpv4;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0)
      out += '.';
  }
  return out;
}

using Ipv6Address = std::array<uint16_t, 8>;

Result<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  // Reads past the end yield a value that is no code point, so lookahead needs no bounds checks
  // and each digit or separator test simply fails there.
  const auto at = [&](size_t i) -> char32_t { return i < input.size() ? input[i] : 0xFFFFFFFF; };
  constexpr char32_t kEnd = 0xFFFFFFFF;

  if (at(pointer) == U':') {
    if (at(pointer + 1) != U':')
      return kInvalidIpv6;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEnd) {
    if (piece_index == 8)
      return kInvalidIpv6;
    // The previous piece already consumed its own colon, so a colon here is the second of a "::".
    // Only one is allowed, since two would leave the lengths of the gaps ambiguous.
    if (at(pointer) == U':') {
      if (compress)
        return kInvalidIpv6;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    // At most four digits are taken; a fifth is neither a separator nor the end and is refused
    // below.
    while (length < 4 && hex_digit(at(pointer)) >= 0) {
      value = value * 0x10 + static_cast<uint32_t>(hex_digit(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == U'.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0)
        return kInvalidIpv6;
      // The digits were just read as hex, so step back and read them again as decimal.
      pointer -= length;
      if (piece_index > 6)
        return kInvalidIpv6;
      int numbers_seen = 0;
      while (at(pointer) != kEnd) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == U'.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return kInvalidIpv6;
          }
        }
        if (!is_digit(at(pointer)))
          return kInvalidIpv6;
        while (is_digit(at(pointer))) {
          const uint32_t number = at(pointer) - U'0';
          if (!ipv4_piece) {
            // A first digit of 0 is accepted only alone: any digit after it fails, so "01" is
            // refused.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return kInvalidIpv6;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255)
            return kInvalidIpv6;
          ++pointer;
        }
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
          ++piece_index;
      }
      if (numbers_seen != 4)
        return kInvalidIpv6;
      break;
    }
    if (at(pointer) == U':') {
      ++pointer;
      // A single trailing colon is an error, as in "1:", whereas in "1::" another colon follows
      // and the loop handles it.
      if (at(pointer) == kEnd)
        return kInvalidIpv6;
    } else if (at(pointer) != kEnd) {
      return kInvalidIpv6;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2", compress is 2 and piece_index 3, so one swap puts the 2 from slot 2 into slot 7.
  if (compress) {
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return kInvalidIpv6;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // earlier of two equal runs: 1:0:0:2:0:0:3:4 becomes [1::2:0:0:3:4].
  size_t best_length = 1;
  for (size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < address.size() && address[end] == 0)
      ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < address.size(); ++i) {
    if (ignore_zero && address[i] == 0)
      continue;
    ignore_zero = false;
    if (compress == i) {
      // Past the start, the preceding piece has already written one colon, so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    uint16_t value = address[i];
    // The body runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value = static_cast<uint16_t>(value >> 4);
    } while (value != 0);
    out += piece;
    if (i != 7)
      out += ':';
  }
  out += ']';
  return out;
}

// Nothing is decoded or lower-cased here, and an empty host is accepted and stays empty.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (char32_t c : utf8_to_code_points(input)) {
    if (is_forbidden_host_code_point(c))
      return Error{"invalid host character"};
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::kC0Control);
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Tested before is_opaque, so bracketed IPv6 addresses work for both kinds of URL.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2)
      return kInvalidIpv6;
    auto address = parse_ipv6(utf8_to_code_points(input.substr(1, input.size() - 2)));
    if (!address)
      return address.error();
    return serialize_ipv6(*address);
  }
  if (is_opaque)
    return parse_opaque_host(input);
  // Decoding and mapping come before the IPv4 test, so an address hidden by escapes is still
  // recognised: "%31.1" becomes "1.1" and then 1.0.0.1.
  auto ascii_domain = domain_to_ascii(percent_decode(input));
  if (!ascii_domain)
    return ascii_domain.error();
  // There is no way back to a domain from here: "foo.1" ends in a number but is no address, so the
  // whole host is refused.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address)
      return address.error();
    return serialize_ipv4(*address);
  }
  return std::move(*ascii_domain);
}

}  // namespace tandemo_helper::url_detail
