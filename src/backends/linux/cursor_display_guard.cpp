// WebKit makes the cursors a page asks for (a hand over a button, a text beam) on GDK's default
// display and sets them on its view's window, whatever display that window is on. Where the
// program shows a web view on a second display (the banner on XWayland beside the program's own
// Wayland display), GDK asserts that a window's cursor comes from the window's display and ends
// the program the moment the pointer enters the view.
//
// This program's executable defines gdk_window_set_cursor() for the libraries it uses, so that a
// cursor of another display becomes the same kind of cursor on the window's own display (or the
// window's default one, for a cursor GDK cannot name again there). Every other call goes to GDK
// unchanged.

#include <dlfcn.h>
#include <gdk/gdk.h>

namespace {

using SetCursor = void (*)(GdkWindow*, GdkCursor*);

SetCursor real_set_cursor() {
  static const auto real = reinterpret_cast<SetCursor>(dlsym(RTLD_NEXT, "gdk_window_set_cursor"));
  return real;
}

}  // namespace

extern "C" void gdk_window_set_cursor(GdkWindow* window, GdkCursor* cursor) {
  const SetCursor real = real_set_cursor();
  if (real == nullptr)
    return;
  if (window == nullptr || cursor == nullptr ||
      gdk_cursor_get_display(cursor) == gdk_window_get_display(window)) {
    real(window, cursor);
    return;
  }
  const GdkCursorType type = gdk_cursor_get_cursor_type(cursor);
  GdkCursor* own = type == GDK_CURSOR_IS_PIXMAP || type == GDK_BLANK_CURSOR
                       ? nullptr
                       : gdk_cursor_new_for_display(gdk_window_get_display(window), type);
  real(window, own);
  if (own != nullptr)
    g_object_unref(own);
}
