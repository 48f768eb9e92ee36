#pragma once

// What the X server says about a window of GDK's, beyond what GDK keeps: the frame the window
// manager drew around it, and whether a click on it reaches it at all.

#include <gdk/gdk.h>

#include <optional>

#include "base/result.h"

namespace tandemo_helper {

// The window manager's frame around the client area, in device pixels.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The frame as the window manager has stated it (_NET_FRAME_EXTENTS); nullopt until it has, or
// where `surface` is no X window.
std::optional<FrameExtents> x11_frame_extents(GdkWindow* surface);

// Whether a click on the mapped X window `surface` (at `scale` device pixels per logical one)
// passes to what lies below: its input shape is empty, and no frame holding it takes the click in
// its place.
Result<bool> x11_passes_clicks_through(GdkWindow* surface, int scale);

}  // namespace tandemo_helper
