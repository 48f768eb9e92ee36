#pragma once

// The one place that says which window flags follow from a window's role: the consent prompt
// and the screen-share indicators must look and behave alike on every backend, and a backend
// switches on the role rather than on the flags.

#include "platform/window_shell.h"

namespace tandemo_helper {

// Options with `role` set and the flags it decides filled in; everything else is left at its
// default for the caller to set (label, content, size, place, colours, scripts, callbacks).
WindowOptions window_options_for(WindowRole role);

}  // namespace tandemo_helper
