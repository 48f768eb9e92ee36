#pragma once

// Bringing a GTK window to the front so that the desktop's focus-stealing prevention lets it take
// the focus. On X11 the request carries a time: the user's event time when there is one, the
// time of a launch's startup id, or else the X server's current time (the program raises the
// window on its own, and a stale time would be refused). On Wayland the request carries an XDG
// activation token when the launch or the tray host gave one; without one GTK asks the
// compositor for a token of its own.

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

#include "platform/activation.h"

namespace tandemo_helper {

// Shows `window` if it is hidden and asks for the focus with what `activation` proves.
void present_window(GtkWindow* window, const Activation& activation);

// The X server time at the end of a startup-notification id ("..._TIME<decimal>"); 0 when it
// has none.
uint32_t startup_id_time(std::string_view startup_id);

}  // namespace tandemo_helper
