#pragma once

// A Wayland compositor without the layer shell (GNOME's mutter, weston) does not show a client's
// popup windows without a parent, and places its other windows itself, so the screen-share
// strips would not be shown at all. Its XWayland does what an X server does: an override-redirect
// window appears where it asks and stays above the compositor's normal windows. The strips open
// there, on a second display connection of the same process, while every other window of the
// program stays on the Wayland display. The banner goes there too, where it stays above every
// window and takes clicks as on X11: a banner that the compositor placed and stacked itself
// could be anywhere, or under a full-screen window, while the peer has control.
//
// The connection lives only as long as an indicator holds it: while nothing is shown the program
// has no tie to XWayland, which the compositor may end or restart. And XWayland ending while the
// indicators are shown loses them, not the program: Xlib (and GDK, for its X displays) would end
// the process on a lost connection. The banner's creator hears of the loss, as of any other.

#include <gdk/gdk.h>

#include <functional>
#include <memory>
#include <vector>

namespace tandemo_helper {

class XWaylandOverlay {
 public:
  // A hold on the session's XWayland display for the indicators, shared by every one shown at
  // the same time; null where the program's display is not Wayland, where the compositor has the
  // layer shell, or where no XWayland answers on DISPLAY. UI thread.
  static std::shared_ptr<XWaylandOverlay> hold();
  // Whether this program's indicators go to XWayland: its display is Wayland, the compositor
  // has no layer shell, and DISPLAY names an X display. Nothing is opened to answer. UI thread.
  static bool serves_this_display();
  // Whether the indicators on XWayland stay above every window of the compositor's, full-screen
  // ones included, and take the pointer where they take input: mutter keeps its XWayland's
  // override-redirect windows in a layer above all others (its X window manager names itself
  // "GNOME Shell" or "Mutter"); weston keeps them below full-screen windows. Asks XWayland's
  // window manager, through a hold of its own for the moment. UI thread.
  static bool keeps_indicators_on_top();

  // Closes the display once the last hold goes.
  ~XWaylandOverlay();
  XWaylandOverlay(const XWaylandOverlay&) = delete;
  XWaylandOverlay& operator=(const XWaylandOverlay&) = delete;

  GdkDisplay* display() const { return display_; }
  // `lost` is called from the event loop once the connection to XWayland is lost (XWayland
  // ended), by when the windows on it draw no more. UI thread.
  void when_lost(std::function<void()> lost);
  // Tells those waiting for the loss. UI thread; the overlay's own.
  void announce_loss();

 private:
  explicit XWaylandOverlay(GdkDisplay* display);

  GdkDisplay* display_;
  std::vector<std::function<void()>> lost_;
};

}  // namespace tandemo_helper
