#include "session/display_name.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace tandemo_helper {
namespace {

constexpr std::size_t kMaxCharacters = 80;

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters that draw nothing of their own yet change how the text around them reads: the
// format characters (general category Cf, among them the bidirectional embeddings, overrides and
// isolates, the zero-width space and joiners, the word joiner, the byte order mark), the rest of
// the default-ignorable code points (variation selectors, Hangul fillers, tag characters), and
// the line and paragraph separators. A name keeps none of them: a right-to-left override would
// turn the program's own words after the name around, and invisible characters make two names
// that look alike differ, or an empty-looking name pass for a real one. In code point order.
constexpr CodePointRange kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_invisible(char32_t c) {
  const CodePointRange* range =
      std::lower_bound(std::begin(kInvisible), std::end(kInvisible), c,
                       [](const CodePointRange& r, char32_t value) { return r.last < value; });
  return range != std::end(kInvisible) && range->first <= c;
}

// Unicode White_Space, the set a "consists only of white space" test means, and the braille
// blank, which shows as nothing but a space too.
bool is_blank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x2800 || c == 0x3000;
}

}  // namespace

std::string sanitize_display_name(std::string_view name) {
  std::string kept;
  std::size_t count = 0;
  bool only_blank = true;
  for (char32_t c : utf8_to_code_points(name)) {
    if (count == kMaxCharacters)
      break;
    if (is_control(c) || is_invisible(c))
      continue;
    append_utf8(kept, c);
    ++count;
    only_blank = only_blank && is_blank(c);
  }
  if (only_blank)
    return "Someone";
  return kept;
}

}  // namespace tandemo_helper
