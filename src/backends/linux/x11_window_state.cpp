#include "backends/linux/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "base/handle.h"

namespace tandemo_helper {

std::optional<FrameExtents> x11_frame_extents(GdkWindow* surface) {
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface))
    return std::nullopt;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (property == None)
    return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, GDK_WINDOW_XID(surface), property, 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &remaining, &data);
  Handle<unsigned char, XFree> owned(data);
  if (status != Success || type != XA_CARDINAL || format != 32 || count != 4)
    return std::nullopt;
  // Format-32 properties come back as longs, whatever their size on this machine.
  const auto* values = reinterpret_cast<const long*>(owned.get());
  return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                      static_cast<int>(values[2]), static_cast<int>(values[3])};
}

Result<bool> x11_passes_clicks_through(GdkWindow* surface, int scale) {
  GdkDisplay* display = gdk_window_get_display(surface);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = GDK_WINDOW_XID(surface);
  XSync(xdisplay, False);

  // The input shape as the server holds it: empty means no point of the window takes input.
  int count = 0;
  int ordering = 0;
  Handle<XRectangle, XFree> rectangles(
      XShapeGetRectangles(xdisplay, own, ShapeInput, &count, &ordering));
  if (count != 0)
    return false;

  // A window manager's frame around the window takes clicks of its own, whatever the window's
  // shape says. Ask the server which top-level window receives input at the window's centre:
  // neither the window nor a frame holding it may be that one.
  int x = 0;
  int y = 0;
  gdk_window_get_origin(surface, &x, &y);
  x = x * scale + gdk_window_get_width(surface) * scale / 2;
  y = y * scale + gdk_window_get_height(surface) * scale / 2;
  const ::Window root = DefaultRootWindow(xdisplay);
  ::Window receiver = None;
  int child_x = 0;
  int child_y = 0;
  if (!XTranslateCoordinates(xdisplay, root, root, x, y, &child_x, &child_y, &receiver))
    return make_error("the window is on another screen");
  for (::Window w = own; w != None && w != root;) {
    if (w == receiver)
      return false;
    ::Window parent = None;
    ::Window ignored_root = None;
    ::Window* children = nullptr;
    unsigned int child_count = 0;
    const Status known = XQueryTree(xdisplay, w, &ignored_root, &parent, &children, &child_count);
    Handle<::Window, XFree> owned_children(children);
    if (!known)
      break;
    w = parent;
  }
  return true;
}

}  // namespace tandemo_helper
