#pragma once

#include <string>
#include <string_view>

namespace tandemo_helper {

// Cleans a peer name before it reaches a window, a tray item or the state: drops C0 and C1
// control characters and the characters that draw nothing yet change how text reads
// (bidirectional controls, zero-width and other format characters, the line and paragraph
// separators), keeps at most 80 characters, and gives "Someone" for a name that ends up empty or
// blank. Invalid UTF-8 sequences become U+FFFD.
std::string sanitize_display_name(std::string_view name);

}  // namespace tandemo_helper
