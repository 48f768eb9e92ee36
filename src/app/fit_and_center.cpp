#include "app/fit_and_center.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tandemo_helper {
namespace {

uint32_t clamp_to_u32(int64_t value) {
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

int32_t clamp_to_i32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The frame is what the outer size adds to the inner size; never negative.
int64_t frame(uint32_t outer, uint32_t inner) {
  return outer > inner ? int64_t{outer} - int64_t{inner} : 0;
}

}  // namespace

void fit_and_center(Window& window, const WindowShell& shell) {
  std::optional<Monitor> monitor = window.current_monitor();
  if (!monitor)
    monitor = shell.primary_monitor();
  if (!monitor)
    return;

  Result<PhysicalSize> outer = window.outer_size();
  Result<PhysicalSize> inner = window.inner_size();
  if (!outer || !inner)
    return;

  const uint32_t width = std::min(monitor->size.width, outer->width);
  const uint32_t height = std::min(monitor->size.height, outer->height);

  if (monitor->size.width < outer->width || monitor->size.height < outer->height) {
    PhysicalSize fitted{clamp_to_u32(int64_t{width} - frame(outer->width, inner->width)),
                        clamp_to_u32(int64_t{height} - frame(outer->height, inner->height))};
    (void)window.set_inner_size(fitted);
  }

  PhysicalPosition corner{
      clamp_to_i32(int64_t{monitor->position.x} + (int64_t{monitor->size.width} - width) / 2),
      clamp_to_i32(int64_t{monitor->position.y} + (int64_t{monitor->size.height} - height) / 2)};
  (void)window.set_outer_position(corner);
}

}  // namespace tandemo_helper
