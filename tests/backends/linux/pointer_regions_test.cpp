// The primary display among a desktop's pointer regions, and where a pixel of it lies.

#include "backends/linux/input/pointer_regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tandemo_helper {
namespace {

// Runs two functions over tables of hand-worked cases, so no desktop session is needed. The first
// table hands whole lists of regions to the choice of a primary one. The second hands one region
// and a pixel counted from its corner to the conversion into desktop coordinates.
TEST(PrimaryRegion, IsTheRegionAtTheOriginElseTheTopMostThenLeftMost) {
  struct Case {
    const char* what;
    std::vector<PointerRegion> regions;
    std::optional<PointerRegion> primary;
  };
  const PointerRegion origin{0, 0, 1280, 1024};
  const Case cases[] = {
      {"one monitor", {origin}, origin},
      {"the origin's monitor listed second", {{1280, 0, 1920, 1080}, origin}, origin},
      {"a monitor left of the origin", {{-1920, 0, 1920, 1080}, origin}, origin},
      {"none at the origin: the top-most",
       {{0, 300, 800, 600}, {900, 100, 800, 600}, {1800, 200, 800, 600}},
       PointerRegion{900, 100, 800, 600}},
      {"none at the origin, two as high: the left-most",
       {{900, 100, 800, 600}, {-50, 100, 800, 600}},
       PointerRegion{-50, 100, 800, 600}},
      {"an empty region at the origin is passed over",
       {{0, 0, 0, 1024}, {1280, 0, 1920, 1080}},
       PointerRegion{1280, 0, 1920, 1080}},
      {"no region", {}, std::nullopt},
      {"only empty regions", {{0, 0, 0, 0}, {10, 10, 5, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(primary_region(c.regions), c.primary);
  }
}

TEST(RegionPoint, OffsetsThePixelByTheRegionAndKeepsItOnTheRegion) {
  // The extremes guard the sum against overflow: 1920 + kMax does not fit in 32 bits, yet the
  // expected x is the right edge, 3199, while kMin for y ends at 0.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    PointerRegion region;
    std::int32_t x;
    std::int32_t y;
    RegionPoint point;
  };
  // Its columns run from 1920 to 1920 + 1280 - 1 = 3199, so pixel 1279 is the last that maps
  // straight and 1280 is held at 3199.
  const PointerRegion second{1920, 0, 1280, 1024};
  const Case cases[] = {
      {{0, 0, 1280, 1024}, 0, 0, {0, 0}},
      {{0, 0, 1280, 1024}, 1279, 1023, {1279, 1023}},
      {second, 0, 0, {1920, 0}},
      {second, 640, 512, {2560, 512}},
      {second, 1279, 1023, {3199, 1023}},
      {second, 1280, 1024, {3199, 1023}},
      {second, -1, -1, {1920, 0}},
      {second, kMax, kMin, {3199, 0}},
      {{-1920, -200, 1920, 1080}, 10, 20, {-1910, -180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.region.x << "," << c.region.y << " pixel " << c.x << "," << c.y);
    EXPECT_EQ(region_point(c.region, c.x, c.y), c.point);
  }
}

}  // namespace
}  // namespace tandemo_helper
