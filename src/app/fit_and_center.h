#pragma once

#include "platform/window_shell.h"

namespace tandemo_helper {

// Fits `window` into its monitor (the primary one when the shell cannot tell) and centres it
// there, in physical pixels. A monitor smaller than the window in a direction makes the outer
// frame span the monitor in that direction. Shell failures are ignored.
void fit_and_center(Window& window, const WindowShell& shell);

}  // namespace tandemo_helper
