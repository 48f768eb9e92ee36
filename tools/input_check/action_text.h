#pragma once

// The one-line description tandemo-input-check prints for an input message, so the web team can
// see exactly what the program makes of the messages their page sends.

#include <string>
#include <string_view>

namespace tandemo_helper {

// "dropped" when the message gives no action; otherwise the action, e.g. "down 0 at 0.1 0.9
// mods=ctrl", "key 0x43 up", "text \"hé\"".
std::string describe_input_message(std::string_view text);

}  // namespace tandemo_helper
