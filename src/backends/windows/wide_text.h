#pragma once

// UTF-8 to and from the UTF-16 of the Win32 "W" functions.

#include <string>
#include <string_view>

namespace tandemo_helper {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

// At most `units` UTF-16 units of the text, cut between characters: a surrogate pair that would
// be split is left out whole.
std::wstring wide_prefix(std::wstring_view text, std::size_t units);

}  // namespace tandemo_helper
