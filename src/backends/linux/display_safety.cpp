#include "backends/linux/display_safety.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include "backends/linux/kglobalaccel_shortcuts.h"

namespace tandemo_helper {

bool inside_wayland_session() {
  const char* wayland_display = g_getenv("WAYLAND_DISPLAY");
  return wayland_display != nullptr && *wayland_display != '\0';
}

void DisplaySafety::survey() {
  GdkDisplay* display = gdk_display_get_default();
  SafetyPromises found;
  // GDK on X11 inside a Wayland session (GDK_BACKEND=x11) talks to XWayland, which carries
  // input, key grabs and stacking for X clients only: none of the X11 promises hold there.
  const bool under_wayland = inside_wayland_session();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display) && !under_wayland) {
    found.input_reaches_desktop = true;
    found.indicators_on_top = true;
    found.stop_shortcut = true;
  } else if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    // The strips and the banner become overlay surfaces where the compositor has the layer
    // shell; elsewhere it places and stacks them like any window.
    found.indicators_on_top = gtk_layer_is_supported();
  }
  // KDE's shortcut service hears keys whichever window has the focus.
  if (under_wayland)
    found.stop_shortcut = KGlobalAccelShortcuts::available();
  const std::lock_guard<std::mutex> lock(mutex_);
  promises_ = found;
}

SafetyPromises DisplaySafety::promises() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return promises_;
}

}  // namespace tandemo_helper
