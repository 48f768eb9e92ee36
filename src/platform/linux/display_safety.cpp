#include "platform/linux/display_safety.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace tandemo_helper {

void DisplaySafety::survey() {
  GdkDisplay* display = gdk_display_get_default();
  SafetyPromises found;
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    found.input_reaches_desktop = true;
    found.indicators_on_top = true;
    found.stop_shortcut = true;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  promises_ = found;
}

SafetyPromises DisplaySafety::promises() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return promises_;
}

}  // namespace tandemo_helper
