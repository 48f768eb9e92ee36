// Input message texts as a page sends them: whatever arrives, an accepted message keeps every
// bound the input thread relies on.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "input/input_message.h"

namespace {

using namespace tandemo_helper;

bool in_unit_range(const Point& point) {
  return std::isfinite(point.x) && std::isfinite(point.y) && point.x >= 0 && point.x <= 1 &&
         point.y >= 0 && point.y <= 1;
}

struct CheckBounds {
  bool operator()(const MoveAction& move) const { return in_unit_range(move.to); }
  bool operator()(const ButtonAction& button) const {
    return !button.position || in_unit_range(*button.position);
  }
  bool operator()(const WheelAction& wheel) const {
    return std::abs(wheel.dx) <= kMaxWheelNotches && std::abs(wheel.dy) <= kMaxWheelNotches;
  }
  bool operator()(const KeyAction&) const { return true; }
  bool operator()(const TextAction& text) const {
    return !text.text.empty() && text.text.size() <= kMaxInputTextChars * 4;
  }
  bool operator()(const ReleaseAllAction&) const { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto action = parse_input_message_text(text);
  if (!action)
    return 0;
  if (size > kMaxInputMessageBytes || !std::visit(CheckBounds{}, *action))
    std::abort();
  return 0;
}
