#include "session/display_name.h"

#include "base/utf8.h"

namespace tandemo_helper {
namespace {

constexpr std::size_t kMaxCharacters = 80;

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Unicode White_Space, the set a "consists only of white space" test means.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string sanitize_display_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  bool only_space = true;
  for (char32_t c : utf8_to_code_points(name)) {
    if (count == kMaxCharacters)
      break;
    if (is_control(c))
      continue;
    append_utf8(kept, c);
    ++count;
    only_space = only_space && is_white_space(c);
  }
  if (only_space)
    return "Someone";
  return kept;
}

}  // namespace tandemo_helper
