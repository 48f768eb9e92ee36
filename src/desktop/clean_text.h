#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandemo_helper {

// Keeps the characters of `text` from U+0020 on, except U+007F–U+009F, and stops after `limit`
// kept characters (characters, not bytes). Nothing is trimmed and nothing marks a cut.
std::string clean_text(std::string_view text, std::size_t limit);

}  // namespace tandemo_helper
