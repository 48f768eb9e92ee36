#pragma once

// What the desktop needs to let one of the program's windows take the focus. Desktops with
// focus-stealing prevention bring a window to the front only on the strength of a recent user
// action; a request without proof may only flash the window's taskbar entry. The proof comes with
// the event that asked for the window: the time of the user's click (X11), or the startup id or
// activation token that a launcher or the tray host handed over (X11 startup notification, XDG
// activation on Wayland). Desktops that need none of this (Windows) ignore the value.

#include <cstdint>
#include <string>

namespace tandemo_helper {

struct Activation {
  // The display server's time of the user's input event that asked for the window; 0: none.
  uint32_t event_time = 0;
  // A startup-notification id or an XDG activation token; empty: none.
  std::string token;

  // Nothing from the user: the program raises the window on its own (a prompt it opens, a
  // sign-in it completes, a session that ended).
  bool empty() const { return event_time == 0 && token.empty(); }
};

}  // namespace tandemo_helper
