#include "backends/linux/input/pointer_regions.h"

#include <algorithm>

namespace tandemo_helper {

std::optional<PointerRegion> primary_region(std::span<const PointerRegion> regions) {
  std::optional<PointerRegion> best;
  for (const PointerRegion& region : regions) {
    if (region.width <= 0 || region.height <= 0)
      continue;
    if (region.x == 0 && region.y == 0)
      return region;
    if (!best || region.y < best->y || (region.y == best->y && region.x < best->x))
      best = region;
  }
  return best;
}

RegionPoint region_point(const PointerRegion& region, std::int32_t x, std::int32_t y) {
  const std::int64_t column = std::clamp<std::int64_t>(x, 0, region.width - 1);
  const std::int64_t row = std::clamp<std::int64_t>(y, 0, region.height - 1);
  return {static_cast<double>(region.x + column), static_cast<double>(region.y + row)};
}

}  // namespace tandemo_helper
