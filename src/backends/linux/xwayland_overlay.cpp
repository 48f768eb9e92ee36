#include "backends/linux/xwayland_overlay.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cstdio>

namespace tandemo_helper {
namespace {

GdkDisplay* open_overlay_display() {
  GdkDisplay* main = gdk_display_get_default();
  if (main == nullptr || !GDK_IS_WAYLAND_DISPLAY(main) || gtk_layer_is_supported())
    return nullptr;
  const char* name = g_getenv("DISPLAY");
  if (name == nullptr || *name == '\0')
    return nullptr;
  // GDK tries the backends GDK_BACKEND allows, so a program held to Wayland opens none here.
  GdkDisplay* display = gdk_display_open(name);
  if (display != nullptr && !GDK_IS_X11_DISPLAY(display)) {
    gdk_display_close(display);
    display = nullptr;
  }
  if (display == nullptr) {
    std::fprintf(stderr,
                 "tandemo-helper: no X display \"%s\" for the screen-share strips; they are "
                 "not shown\n",
                 name);
  }
  return display;
}

}  // namespace

GdkDisplay* xwayland_overlay_display() {
  static GdkDisplay* const display = open_overlay_display();
  return display;
}

}  // namespace tandemo_helper
