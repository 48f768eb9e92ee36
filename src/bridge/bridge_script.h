#pragma once

#include <string_view>

namespace tandemo_helper {

// The script that gives the main window's pages `window.tandemoHelper`. It calls the host's
// invoke function `window.__tandemoInvoke(command, args)`, looked up at call time.
std::string_view bridge_script();

}  // namespace tandemo_helper
