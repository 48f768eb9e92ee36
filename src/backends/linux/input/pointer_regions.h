#pragma once

// Where an absolute pointer lands on a desktop that describes its screens as regions of one
// logical coordinate space (libei's absolute pointer devices: one region per monitor, in logical
// pixels). Remote control moves the pointer on the primary display only, as on every platform.

#include <cstdint>
#include <optional>
#include <span>

namespace tandemo_helper {

struct PointerRegion {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PointerRegion&) const = default;
};

struct RegionPoint {
  double x = 0;
  double y = 0;
  bool operator==(const RegionPoint&) const = default;
};

// The primary display among the regions: the one whose top-left corner is the desktop's origin,
// where desktops put their primary monitor; otherwise the top-most, then left-most one. Regions
// without an area are never chosen; nullopt when none has one.
std::optional<PointerRegion> primary_region(std::span<const PointerRegion> regions);

// The desktop position of pixel (x, y) of `region` ((0, 0) its top-left pixel), kept on the
// region's own pixels: a position outside every region is dropped by the desktop.
RegionPoint region_point(const PointerRegion& region, std::int32_t x, std::int32_t y);

}  // namespace tandemo_helper
