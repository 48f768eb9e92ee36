#pragma once

// A Wayland compositor without the layer shell (GNOME's mutter, weston) does not show a client's
// popup windows without a parent, and places its other windows itself, so the screen-share
// strips would not be shown at all. Its XWayland does what an X server does: an override-redirect
// window appears where it asks and stays above the compositor's normal windows. The strips open
// there, on a second display connection of the same process, while every other window of the
// program stays on the Wayland display.

#include <gdk/gdk.h>

namespace tandemo_helper {

// The X display of the session's XWayland that holds the strips, opened on first use and
// kept; null where the program's display is not Wayland, where the compositor has the layer
// shell, or where no XWayland answers on DISPLAY. UI thread.
GdkDisplay* xwayland_overlay_display();

}  // namespace tandemo_helper
