#pragma once

// The input messages a controlling page sends, and the validated actions the input thread
// performs. A message is one small JSON object tagged by its member "t"; anything that breaks a
// rule is dropped whole, silently.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "input/input_channel.h"
#include "input/key_names.h"

namespace tandemo_helper {

// Longest message text, in bytes, that is parsed at all.
inline constexpr std::size_t kMaxInputMessageBytes = 300;
// Longest text of a "text" message, in Unicode scalar values.
inline constexpr std::size_t kMaxInputTextChars = 64;
// Largest wheel turn, in notches, along either axis.
inline constexpr std::int32_t kMaxWheelNotches = 10;

// Which modifiers were down on the controlling side. Only used to release stuck modifiers.
struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool operator==(const Mods&) const = default;
};

struct Point {
  double x = 0;  // 0 = leftmost pixel column, 1 = rightmost
  double y = 0;  // 0 = top pixel row, 1 = bottom row
  bool operator==(const Point&) const = default;
};

struct MoveAction {
  Point to;
  std::optional<Mods> mods;
  bool operator==(const MoveAction&) const = default;
};

struct ButtonAction {
  std::optional<Point> position;  // absent: act wherever the pointer is
  bool down = false;
  MouseButton button = MouseButton::kLeft;
  std::optional<Mods> mods;
  bool operator==(const ButtonAction&) const = default;
};

struct WheelAction {
  std::int32_t dx = 0;  // notches; positive scrolls right
  std::int32_t dy = 0;  // notches; positive scrolls down
  std::optional<Mods> mods;
  bool operator==(const WheelAction&) const = default;
};

struct KeyAction {
  VirtualKey key = 0;
  bool down = false;
  std::optional<Mods> mods;
  bool operator==(const KeyAction&) const = default;
};

struct TextAction {
  std::string text;  // UTF-8, 1 to 64 scalar values, no control characters
  bool operator==(const TextAction&) const = default;
};

struct ReleaseAllAction {
  bool operator==(const ReleaseAllAction&) const = default;
};

using InputAction =
    std::variant<MoveAction, ButtonAction, WheelAction, KeyAction, TextAction, ReleaseAllAction>;

// The modifier state an action carries, if any (Text and ReleaseAll never carry one).
const std::optional<Mods>& action_mods(const InputAction& action);

// One channel item to one action: the no-message value is ReleaseAll; a message text gives its
// action when it is valid and nothing otherwise. Pure; never throws.
std::optional<InputAction> parse_input_message(const InputItem& item);
std::optional<InputAction> parse_input_message_text(std::string_view text);

}  // namespace tandemo_helper
