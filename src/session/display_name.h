#pragma once

#include <string>
#include <string_view>

namespace tandemo_helper {

// Cleans a peer name before it reaches a window, a tray item or the state: drops C0 and C1
// control characters, keeps at most 80 characters, and gives "Someone" for a name that ends up
// empty or all white space. Invalid UTF-8 sequences become U+FFFD.
std::string sanitize_display_name(std::string_view name);

}  // namespace tandemo_helper
