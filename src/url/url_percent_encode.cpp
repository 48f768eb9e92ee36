#include "url/url_percent_encode.h"

namespace tandemo_helper::url_detail {
namespace {

bool in_c0_control_set(unsigned char byte) {
  return byte < 0x20 || byte > 0x7E;
}

bool in_fragment_set(unsigned char byte) {
  return in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
         byte == '`';
}

bool in_query_set(unsigned char byte) {
  return in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '#' || byte == '<' ||
         byte == '>';
}

bool in_path_set(unsigned char byte) {
  return in_query_set(byte) || byte == '?' || byte == '^' || byte == '`' || byte == '{' ||
         byte == '}';
}

bool in_userinfo_set(unsigned char byte) {
  return in_path_set(byte) || byte == '/' || byte == ':' || byte == ';' || byte == '=' ||
         byte == '@' || (byte >= '[' && byte <= '^') || byte == '|';
}

bool in_component_set(unsigned char byte) {
  return in_userinfo_set(byte) || (byte >= '$' && byte <= '&') || byte == '+' || byte == ',';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

bool must_encode(unsigned char byte, EncodeSet set) {
  switch (set) {
    case EncodeSet::kC0Control:
      return in_c0_control_set(byte);
    case EncodeSet::kFragment:
      return in_fragment_set(byte);
    case EncodeSet::kQuery:
      return in_query_set(byte);
    case EncodeSet::kSpecialQuery:
      return in_query_set(byte) || byte == '\'';
    case EncodeSet::kPath:
      return in_path_set(byte);
    case EncodeSet::kUserinfo:
      return in_userinfo_set(byte);
    case EncodeSet::kComponent:
      return in_component_set(byte);
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (must_encode(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tandemo_helper::url_detail
