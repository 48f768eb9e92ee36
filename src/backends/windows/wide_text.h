#pragma once

// UTF-8 to and from the UTF-16 of the Win32 "W" functions.

#include <string>
#include <string_view>

namespace tandemo_helper {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

}  // namespace tandemo_helper
