#pragma once

// Where the screen-share indicators go on the primary monitor: four red strips along its edges
// (physical pixels) and the banner centred near its top edge (logical pixels).

#include <array>
#include <cstdint>
#include <optional>

#include "platform/window_shell.h"

namespace tandemo_helper {

struct PhysicalRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct BorderStrip {
  const char* label;
  PhysicalRect rect;
};

inline constexpr double kBannerWidth = 420;
inline constexpr double kBannerHeight = 40;

// 4 logical pixels in physical ones, rounded half away from zero, never thinner than 2.
int32_t border_thickness(double scale_factor);

// Top, bottom, left, right, in that order. Without a monitor: a 1920 x 1080 screen at (0, 0),
// 4 pixels thick.
std::array<BorderStrip, 4> border_strips(const std::optional<Monitor>& primary);

// The banner's top-left corner. Without a monitor: (750, 10).
LogicalPoint banner_position(const std::optional<Monitor>& primary);

}  // namespace tandemo_helper
