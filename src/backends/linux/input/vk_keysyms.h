#pragma once

// Windows virtual-key codes to the X key symbols a US layout gives their keys: how letters and the
// keys a keyboard may lack are found in the current keymap.

#include <X11/X.h>

#include "input/key_names.h"

namespace tandemo_helper {

// NoSymbol for a virtual-key code this program never produces.
KeySym keysym_for_virtual_key(VirtualKey key);

}  // namespace tandemo_helper
