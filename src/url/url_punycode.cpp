#include "url/url_punycode.h"

#include <cstdint>
#include <limits>

namespace tandemo_helper::url_detail {
namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

uint32_t adapt(uint32_t delta, uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
  if (k <= bias)
    return kTMin;
  if (k >= bias + kTMax)
    return kTMax;
  return k - bias;
}

std::optional<uint32_t> digit_value(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z')
    return static_cast<uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z')
    return static_cast<uint32_t>(c - 'A');
  return std::nullopt;
}

char digit_char(uint32_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  std::u32string output;
  const size_t delimiter = encoded.rfind('-');
  size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(encoded[j]) >= 0x80)
        return std::nullopt;
      output += static_cast<char32_t>(encoded[j]);
    }
    in = delimiter > 0 ? delimiter + 1 : 0;
  }
  uint32_t n = kInitialN;
  uint32_t i = 0;
  uint32_t bias = kInitialBias;
  while (in < encoded.size()) {
    const uint32_t old_i = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= encoded.size())
        return std::nullopt;
      const auto digit = digit_value(encoded[in++]);
      if (!digit)
        return std::nullopt;
      if (*digit > (kMax - i) / w)
        return std::nullopt;
      i += *digit * w;
      const uint32_t t = threshold(k, bias);
      if (*digit < t)
        break;
      if (w > kMax / (kBase - t))
        return std::nullopt;
      w *= kBase - t;
    }
    const auto length = static_cast<uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMax - n)
      return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
      return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  for (char32_t c : input) {
    if (c < 0x80)
      output += static_cast<char>(c);
  }
  const auto basic_count = static_cast<uint32_t>(output.size());
  uint32_t handled = basic_count;
  if (basic_count > 0)
    output += '-';
  uint32_t n = kInitialN;
  uint32_t delta = 0;
  uint32_t bias = kInitialBias;
  while (handled < input.size()) {
    uint32_t m = kMax;
    for (char32_t c : input) {
      if (c >= n && c < m)
        m = c;
    }
    if (m - n > (kMax - delta) / (handled + 1))
      return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0)
        return std::nullopt;
      if (c != n)
        continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = threshold(k, bias);
        if (q < t)
          break;
        output += digit_char(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      output += digit_char(q);
      bias = adapt(delta, handled + 1, handled == basic_count);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

}  // namespace tandemo_helper::url_detail
