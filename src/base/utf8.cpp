#include "base/utf8.h"

namespace tandemo_helper {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at `pos`, advancing it; returns U+FFFD (and advances by the longest
// well-formed prefix, at least one byte) for an ill-formed sequence.
char32_t decode_one(std::string_view text, size_t& pos, bool& ok) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80)
    return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    min = 0x10000;
  } else {
    ok = false;
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size()) {
      ok = false;
      return kReplacement;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if ((byte & 0xC0) != 0x80) {
      ok = false;
      return kReplacement;
    }
    const char32_t next = (value << 6) | (byte & 0x3F);
    // Reject overlong forms, surrogates and values past U+10FFFF as soon as the second byte
    // shows them, so that the following bytes are decoded on their own.
    if (i == 0) {
      const bool overlong = extra >= 2 && (next << (6 * (extra - 1))) < min;
      const bool surrogate = extra == 2 && next >= 0x360 && next <= 0x37F;
      const bool too_big = extra == 3 && next > 0x10F;
      if (overlong || surrogate || too_big) {
        ok = false;
        return kReplacement;
      }
    }
    value = next;
    ++pos;
  }
  return value;
}

}  // namespace

std::u32string utf8_to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  bool ok = true;
  while (pos < text.size())
    out += decode_one(text, pos, ok);
  return out;
}

bool utf8_is_valid(std::string_view text) {
  size_t pos = 0;
  bool ok = true;
  while (pos < text.size() && ok)
    decode_one(text, pos, ok);
  return ok;
}

std::optional<std::u32string> utf8_decode_strict(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  bool ok = true;
  while (pos < text.size()) {
    out += decode_one(text, pos, ok);
    if (!ok)
      return std::nullopt;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points)
    append_utf8(out, cp);
  return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        return std::nullopt;
      const char32_t low = text[++i];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text) {
  const std::optional<std::u32string> code_points = utf8_decode_strict(text);
  if (!code_points)
    return std::nullopt;
  std::u16string out;
  for (const char32_t cp : *code_points) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace tandemo_helper
