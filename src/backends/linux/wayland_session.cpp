/*
 * Tests the session by WAYLAND_DISPLAY, where an empty value counts as unset, and the display by
 * GDK's default, where none means no.
 */
#include "backends/linux/wayland_session.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

namespace tandemo_helper {

bool inside_wayland_session() {
  const char* wayland_display = g_getenv("WAYLAND_DISPLAY");
  return wayland_display != nullptr && *wayland_display != '\0';
}

bool on_wayland_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

}  // namespace tandemo_helper
