#pragma once

namespace tandemo_helper {

// Whether the program runs inside a Wayland session, whichever GDK backend it uses.
bool inside_wayland_session();

// Whether GDK's default display is a Wayland one (not XWayland, nor an X server).
bool on_wayland_display();

}  // namespace tandemo_helper
