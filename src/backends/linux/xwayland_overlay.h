#pragma once

// A Wayland compositor without the layer shell (GNOME's mutter, weston) does not show a client's
// popup windows without a parent, and places its other windows itself, so the screen-share
// strips would not be shown at all. Its XWayland does what an X server does: an override-redirect
// window appears where it asks and stays above the compositor's normal windows. The strips open
// there, on a second display connection of the same process, while every other window of the
// program stays on the Wayland display.
//
// The connection lives only as long as a strip holds it: while nothing is shown the program has
// no tie to XWayland, which the compositor may end or restart. And XWayland ending while strips
// are shown loses the strips, not the program: Xlib (and GDK, for its X displays) would end the
// process on a lost connection.

#include <gdk/gdk.h>

#include <memory>

namespace tandemo_helper {

class XWaylandOverlay {
 public:
  // A hold on the session's XWayland display for the strips, shared by every strip shown at the
  // same time; null where the program's display is not Wayland, where the compositor has the
  // layer shell, or where no XWayland answers on DISPLAY. UI thread.
  static std::shared_ptr<XWaylandOverlay> hold();

  // Closes the display once the last hold goes.
  ~XWaylandOverlay();
  XWaylandOverlay(const XWaylandOverlay&) = delete;
  XWaylandOverlay& operator=(const XWaylandOverlay&) = delete;

  GdkDisplay* display() const { return display_; }

 private:
  explicit XWaylandOverlay(GdkDisplay* display);

  GdkDisplay* display_;
};

}  // namespace tandemo_helper
