#pragma once

// The outline of a window whose page draws a pill (a rectangle with fully rounded ends), so that
// nothing of the window shows around the pill. X11 without a compositing manager shows every
// pixel of a window, clear or not, so there the window itself takes the pill's shape, for what it
// shows and for where it takes clicks. A Wayland compositor always composites: there the window
// is made clear around the pill, and takes clicks only on it.

#include <cairo.h>
#include <gtk/gtk.h>

#include "base/handle.h"

namespace tandemo_helper {

using CairoRegion = Handle<cairo_region_t, cairo_region_destroy>;

// The pixels of a `width` × `height` pill: its ends are half circles of radius min(w, h) / 2, and
// a pixel belongs to it when its centre lies inside. Empty for an empty size.
CairoRegion pill_region(int width, int height);

// Keeps `window` shaped as the pill that fills it, at its size and scale, from its realization on.
void keep_pill_shaped(GtkWidget* window);

}  // namespace tandemo_helper
