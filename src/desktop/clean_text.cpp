#include "desktop/clean_text.h"

#include "base/utf8.h"

namespace tandemo_helper {

std::string clean_text(std::string_view text, std::size_t limit) {
  std::string kept;
  std::size_t count = 0;
  // Ill-formed UTF-8 has been replaced by U+FFFD by the time it is walked, so a cut never
  // falls inside a character.
  for (char32_t c : utf8_to_code_points(text)) {
    if (count >= limit)
      break;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      continue;
    append_utf8(kept, c);
    ++count;
  }
  return kept;
}

}  // namespace tandemo_helper
