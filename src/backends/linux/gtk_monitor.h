#pragma once

#include <gdk/gdk.h>

#include "platform/window_shell.h"

namespace tandemo_helper {

// A GDK monitor in physical pixels (GDK reports logical geometry and an integer scale).
inline Monitor monitor_from_gdk(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor result;
  result.position = {area.x * scale, area.y * scale};
  result.size = {static_cast<uint32_t>(area.width * scale),
                 static_cast<uint32_t>(area.height * scale)};
  result.scale_factor = scale;
  return result;
}

}  // namespace tandemo_helper
