#pragma once

// Web key-code names ("KeyA", "ShiftLeft", "Enter", ...) to Windows virtual-key codes: the only
// keys a remote controller can press. Shift and Control keep their side; both Alt keys give
// VK_MENU and both Meta keys VK_LWIN, which the modifier release logic relies on.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/synthesizer.h"

namespace tandemo_helper {

// Virtual-key codes the input thread treats as modifiers.
inline constexpr VirtualKey kVkShift = 0x10;
inline constexpr VirtualKey kVkControl = 0x11;
inline constexpr VirtualKey kVkMenu = 0x12;
inline constexpr VirtualKey kVkLeftWin = 0x5B;
inline constexpr VirtualKey kVkLeftShift = 0xA0;
inline constexpr VirtualKey kVkRightShift = 0xA1;
inline constexpr VirtualKey kVkLeftControl = 0xA2;
inline constexpr VirtualKey kVkRightControl = 0xA3;

// The virtual-key code for a web key-code name, or nullopt for a name outside the accepted set.
std::optional<VirtualKey> key_for_code(std::string_view name);

}  // namespace tandemo_helper
