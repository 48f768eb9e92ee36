#pragma once

// The screen-share indicators as overlay surfaces of a Wayland compositor's layer shell: a
// compositor places toplevels itself and stacks later ones above them, so where it offers the
// layer shell the indicators go there instead, above every normal window, where the program
// alone decides their place.

#include <gtk/gtk.h>

#include "platform/window_shell.h"

namespace tandemo_helper {

// The monitor the indicators mark: the primary one, or the first where none is primary.
GdkMonitor* primary_gdk_monitor();

// Gives `window` the indicators' layer role. Before the window is realized: the surface then
// gets that role instead of xdg-shell's.
void make_indicator_layer_surface(GtkWindow* window);

// Moves a layer surface to `position` (physical pixels): its margins from the primary monitor's
// top-left corner, at `scale` device pixels per logical one.
void place_layer_surface(GtkWindow* window, PhysicalPosition position, int scale);

}  // namespace tandemo_helper
