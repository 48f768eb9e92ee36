#pragma once

// Windows virtual-key codes to X key symbols, following the US layout for the punctuation keys.
// The X server's current keymap then decides which key code carries the symbol.

#include <X11/X.h>

#include "input/key_names.h"

namespace tandemo_helper {

// NoSymbol for a virtual-key code this program never produces.
KeySym keysym_for_virtual_key(VirtualKey key);

}  // namespace tandemo_helper
