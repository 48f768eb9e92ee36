#pragma once

// The operating system's input-synthesis facility as the input thread sees it. Implementations
// live with the backends; every operation reports success or an error, and the thread
// ignores the errors.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

enum class MouseButton : std::uint8_t { kLeft = 0, kMiddle = 1, kRight = 2 };

// A Windows virtual-key code: the one key vocabulary of remote control on every platform.
using VirtualKey = std::uint16_t;

struct DisplaySize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const DisplaySize&) const = default;
};

class Synthesizer {
 public:
  virtual ~Synthesizer() = default;

  // Size in pixels of the primary display, as it is now; an error when it is unknown or empty.
  virtual Result<DisplaySize> primary_display_size() = 0;
  // Moves the pointer to pixel (x, y) of the primary display, (0, 0) being its top-left pixel.
  virtual Result<void> move_to_pixel(std::int32_t x, std::int32_t y) = 0;
  // One press or release of a button at the current pointer position.
  virtual Result<void> press_button(MouseButton button) = 0;
  virtual Result<void> release_button(MouseButton button) = 0;
  // `notches` whole wheel steps; positive scrolls down.
  virtual Result<void> vertical_wheel(std::int32_t notches) = 0;
  // `notches` whole wheel steps; positive scrolls right.
  virtual Result<void> horizontal_wheel(std::int32_t notches) = 0;
  // One key event for a Windows virtual-key code, interpreted by the local keyboard layout.
  virtual Result<void> press_key(VirtualKey key) = 0;
  virtual Result<void> release_key(VirtualKey key) = 0;
  // Types UTF-8 text character by character, whatever the keyboard layout offers.
  virtual Result<void> type_text(std::string_view text) = 0;
  // Called after each batch of actions so that the events leave the process together.
  virtual Result<void> flush() = 0;
  // Called after each flush, and again once the time it asked for has passed without new input:
  // gives back what synthesis borrowed from the desktop and no longer needs (on X11 the spare key
  // codes lent to a text's characters, which must stay until the clients have read the keys),
  // and says how soon it wants to be called again, if at all.
  virtual std::optional<std::chrono::milliseconds> tidy_up() { return std::nullopt; }
};

}  // namespace tandemo_helper
