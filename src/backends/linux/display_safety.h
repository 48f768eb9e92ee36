#pragma once

// Which safety promises hold on the display GTK opened. On an X11 display the program's XTest
// input, override-redirect strips and key grab all act on the whole desktop. On a Wayland
// display XTest reaches only the applications running on XWayland, the compositor places
// popup windows itself (or not at all), and an X key grab sees only keys sent to X windows. The
// same holds for GDK's X11 backend when the X server is a Wayland compositor's XWayland.

#include <mutex>

#include "platform/desktop_safety.h"

namespace tandemo_helper {

// Whether the program runs inside a Wayland session, whichever GDK backend it uses.
bool inside_wayland_session();

class DisplaySafety final : public DesktopSafety {
 public:
  // UI thread, once GTK has opened its display.
  void survey();
  SafetyPromises promises() const override;

 private:
  mutable std::mutex mutex_;
  SafetyPromises promises_;  // nothing holds until the display is known
};

}  // namespace tandemo_helper
