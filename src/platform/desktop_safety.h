#pragma once

// What a user who allows remote control is promised, and whether this desktop can keep each
// promise. The desktop backend knows (which display server, which input route, which shortcut
// service); the consent and session rules decide what follows from it.

namespace tandemo_helper {

struct SafetyPromises {
  // Synthesised pointer and key events reach every application of this desktop, not only some.
  bool input_reaches_desktop = false;
  // The edge strips and the banner are shown where they are put, above other windows.
  bool indicators_on_top = false;
  // Ctrl+Alt+S reaches the program whichever window has the keyboard focus.
  bool stop_shortcut = false;
  bool operator==(const SafetyPromises&) const = default;
};

class DesktopSafety {
 public:
  virtual ~DesktopSafety() = default;
  // The promises that hold now. Any thread.
  virtual SafetyPromises promises() const = 0;
};

}  // namespace tandemo_helper
