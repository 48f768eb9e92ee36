#pragma once

// Keeps the screen-share indicators above every other window of an X11 desktop. They are
// override-redirect windows, out of the window manager's hands, so nothing else raises them
// again once another client's window has gone over them: a menu, a tooltip, another program's
// own override-redirect window, or a managed window raised by a program that restacks on its
// own. The keeper watches the root window's children (maps, moves, restacks) and, when a window
// not its own lies over one of its windows, raises its windows again in the order they were
// added, the last one on top. Its own windows overlapping each other never count, so the
// keeper never fights itself; a client that keeps raising over them is answered at most a few
// times a second. UI thread.

#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <chrono>
#include <vector>

namespace tandemo_helper {

class X11IndicatorStack {
 public:
  X11IndicatorStack() = default;
  ~X11IndicatorStack();
  X11IndicatorStack(const X11IndicatorStack&) = delete;
  X11IndicatorStack& operator=(const X11IndicatorStack&) = delete;

  // A mapped override-redirect window of the default display to keep on top, above those added
  // before it.
  void keep(::Window window);
  // Stops keeping it (it is being unmapped or destroyed); nothing for a window not kept.
  void release(::Window window);

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_check_due(gpointer self);
  // Checks now, or once the last restack is long enough ago.
  void schedule_check();
  // Whether a window of another client lies over one of the kept windows.
  bool covered(Display* display, ::Window root) const;
  void check();

  // By id only: a window may be gone on the server before it is released here.
  std::vector<::Window> windows_;  // in raising order, the topmost last
  GdkWindow* root_ = nullptr;      // watched while there are windows to keep
  GdkEventMask root_events_before_ = static_cast<GdkEventMask>(0);
  guint due_ = 0;
  std::chrono::steady_clock::time_point last_restack_{};
};

}  // namespace tandemo_helper
