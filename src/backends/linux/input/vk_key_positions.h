#pragma once

// Where the keys of the virtual-key codes sit on a keyboard, and how each is pressed on X.
//
// A virtual-key code stands for the key that carries it on a Windows keyboard, and the local
// layout decides what that key types. On X the same physical key is found through its evdev key
// code (Linux numbers these keys like scan code set 1, and X adds 8), so pressing it lets the
// current layout, Shift and AltGr decide the character exactly as for a local user.

#include <cstdint>
#include <optional>

#include "input/key_names.h"
#include "platform/synthesizer.h"

namespace tandemo_helper {

// X numbers keys from 8: X key code = evdev code + 8.
inline constexpr int kEvdevOffset = 8;

// The evdev code of a mouse button (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT), as the portal, libei and
// the wlroots virtual pointer take it.
std::uint32_t evdev_button(MouseButton button);

enum class KeyPlacement {
  // The key that gives this letter in the current layout (the physical key when none does).
  kLetter,
  // The physical key at the code's US position.
  kPhysical,
  // A keypad digit or decimal key: the symbol the physical key gives with NumLock on, pressed on
  // a key code that gives it on its first level whatever NumLock says.
  kKeypadSymbol,
  // By key symbol only (F13 and up, which most keyboards lack).
  kSymbol,
};

KeyPlacement placement_of_virtual_key(VirtualKey key);

// The X key code of the key carrying `key` at its US position (evdev code + 8), or nothing for a
// code no physical key of a PC keyboard carries.
std::optional<int> x_keycode_of_virtual_key(VirtualKey key);

}  // namespace tandemo_helper
