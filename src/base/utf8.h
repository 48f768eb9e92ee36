#pragma once

// UTF-8 to code points and back, for code that walks text by code point (the URL parser, the
// display-name cleaner).

#include <optional>
#include <string>
#include <string_view>

namespace tandemo_helper {

// Ill-formed sequences become U+FFFD, as the URL Standard's "UTF-8 decode without BOM" does.
std::u32string utf8_to_code_points(std::string_view text);

// Like utf8_to_code_points but reports whether every sequence was well formed (no overlong forms,
// surrogates, values past U+10FFFF or cut-off sequences).
bool utf8_is_valid(std::string_view text);

// The code points of well-formed UTF-8; nullopt when any sequence is ill-formed.
std::optional<std::u32string> utf8_decode_strict(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

std::string code_points_to_utf8(std::u32string_view code_points);

// UTF-16 (Windows' own text) as UTF-8; nullopt when a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// Well-formed UTF-8 as UTF-16; nullopt when any sequence is ill-formed.
std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text);

}  // namespace tandemo_helper
