// The outline a pill-shaped window takes, with no display: which pixels belong to the pill.

#include "backends/linux/pill_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tandemo_helper {
namespace {

bool contains(const CairoRegion& region, int x, int y) {
  return cairo_region_contains_point(region.get(), x, y) != FALSE;
}

long area(const CairoRegion& region) {
  long total = 0;
  for (int i = 0; i < cairo_region_num_rectangles(region.get()); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region.get(), i, &r);
    total += static_cast<long>(r.width) * r.height;
  }
  return total;
}

// Whether a pixel's centre lies inside the ideal pill of that size.
bool inside_pill(int width, int height, int x, int y) {
  const double r = std::min(width, height) / 2.0;
  const double cx = std::clamp(x + 0.5, r, width - r);
  const double cy = std::clamp(y + 0.5, r, height - r);
  return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
}

TEST(PillRegion, HoldsExactlyThePixelsWhoseCentresLieInsideThePill) {
  struct Case {
    int width;
    int height;
  };
  // The banner at scales 1, 2 and 3, a pill on end, a circle, odd sizes.
  for (const Case c : {Case{420, 40}, Case{840, 80}, Case{1260, 120}, Case{40, 420}, Case{40, 40},
                       Case{21, 9}, Case{5, 5}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    CairoRegion region = pill_region(c.width, c.height);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region.get(), &extents);
    EXPECT_EQ(extents.x, 0);
    EXPECT_EQ(extents.y, 0);
    EXPECT_EQ(extents.width, c.width);
    EXPECT_EQ(extents.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(contains(region, x, y), inside_pill(c.width, c.height, x, y)) << x << "," << y;
    }
    // Nothing of the corners, all of the middle.
    EXPECT_FALSE(contains(region, 0, 0));
    EXPECT_FALSE(contains(region, c.width - 1, 0));
    EXPECT_FALSE(contains(region, 0, c.height - 1));
    EXPECT_FALSE(contains(region, c.width - 1, c.height - 1));
    EXPECT_TRUE(contains(region, c.width / 2, c.height / 2));
    const double r = std::min(c.width, c.height) / 2.0;
    const double ideal = std::numbers::pi * r * r + (std::max(c.width, c.height) - 2 * r) * 2 * r;
    EXPECT_NEAR(static_cast<double>(area(region)), ideal, ideal * 0.12);
  }
}

TEST(PillRegion, TheBannersCornersLeaveTheSquareOut) {
  CairoRegion region = pill_region(420, 40);
  // The top row starts well inside the corner; the middle rows reach both ends.
  EXPECT_FALSE(contains(region, 15, 0));
  EXPECT_TRUE(contains(region, 16, 0));
  EXPECT_TRUE(contains(region, 403, 0));
  EXPECT_FALSE(contains(region, 404, 0));
  EXPECT_TRUE(contains(region, 0, 19));
  EXPECT_TRUE(contains(region, 419, 20));
  EXPECT_FALSE(contains(region, 3, 3));
}

TEST(PillRegion, AnEmptySizeGivesAnEmptyRegion) {
  for (const auto& [width, height] : {std::pair(0, 40), std::pair(420, 0), std::pair(-5, -5)})
    EXPECT_TRUE(cairo_region_is_empty(pill_region(width, height).get()));
}

}  // namespace
}  // namespace tandemo_helper
