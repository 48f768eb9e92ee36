/*
 * Turns the primary monitor's physical bounds and scale factor into physical rectangles for the
 * border strips and a logical corner for the banner, with a 1920 x 1080 layout when there is no
 * monitor.
 */
#include "session/indicator_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "session/window_labels.h"

namespace tandemo_helper {
namespace {

int32_t saturate(double value) {
  // NaN would pass through std::clamp, and casting it to int32_t is undefined.
  if (std::isnan(value))
    return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, kMin, kMax));
}

int32_t clamp_to_int32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t border_thickness(double scale_factor) {
  // Scale 1.5 gives 6; 0.25 rounds to 1 and is raised to 2.
  return std::max(2, saturate(std::round(4 * scale_factor)));
}

std::array<BorderStrip, 4> border_strips(const std::optional<Monitor>& primary) {
  const Monitor screen =
      primary.value_or(Monitor{PhysicalPosition{0, 0}, PhysicalSize{1920, 1080}, 1.0});
  const int32_t t = primary ? border_thickness(screen.scale_factor) : 4;
  const int32_t x = screen.position.x;
  const int32_t y = screen.position.y;
  const uint32_t w = screen.size.width;
  const uint32_t h = screen.size.height;
  const auto thick = static_cast<uint32_t>(t);
  // Far edges are summed in 64 bits: int32_t plus uint32_t would wrap for monitors at negative
  // positions.
  return {{
      {kBorderLabels[0], {x, y, w, thick}},
      {kBorderLabels[1], {x, clamp_to_int32(int64_t{y} + h - t), w, thick}},
      {kBorderLabels[2], {x, y, thick, h}},
      {kBorderLabels[3], {clamp_to_int32(int64_t{x} + w - t), y, thick, h}},
  }};
}

LogicalPoint banner_position(const std::optional<Monitor>& primary) {
  if (!primary)
    return {750, 10};
  const double s = primary->scale_factor;
  // At scale 2, 3840 pixels at x 0 give (1920 - 420) / 2 = 750; banner_window_options multiplies
  // the scale back in.
  return {primary->position.x / s + (primary->size.width / s - kBannerWidth) / 2,
          primary->position.y / s + 10};
}

}  // namespace tandemo_helper
