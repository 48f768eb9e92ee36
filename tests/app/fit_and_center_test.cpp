/*
 * Checks how `fit_and_center` shrinks a window to its monitor and centres it there. A fake shell
 * supplies the window and the monitors, and the window records the size and position asked of it,
 * which the tests compare with values worked out by hand. The table covers windows whose own
 * monitor is known. The fallback tests cover a missing monitor, an unreadable size and a failing
 * resize.
 */
#include "app/fit_and_center.h"

#include <gtest/gtest.h>

#include "fake_shell.h"

namespace tandemo_helper {
namespace {

using testing::FakeShell;

Monitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h) {
  return Monitor{{x, y}, {w, h}, 1.0};
}

// `outer` includes the window frame and `inner` does not, so their difference is what the frame
// takes. `resized` is an inner size, with nullopt meaning that no resize may be asked for, while
// `moved` is the top left corner of the outer window in desktop coordinates.
struct FitCase {
  const char* name;
  Monitor monitor;
  PhysicalSize outer;
  PhysicalSize inner;
  std::optional<PhysicalSize> resized;
  PhysicalPosition moved;
};

class FitAndCenter : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitAndCenter, FitsAndCentresOnTheWindowsMonitor) {
  const FitCase& c = GetParam();
  FakeShell shell;
  auto window = shell.add("main");
  window->monitor = c.monitor;
  window->outer = c.outer;
  window->inner = c.inner;
  // The primary monitor differs: the window's own monitor must win.
  shell.primary = monitor(0, 0, 640, 480);

  fit_and_center(*window, shell);

  EXPECT_EQ(window->resized_to.has_value(), c.resized.has_value());
  // Both sides are tested because a mismatch above does not stop the test, and reading an empty
  // optional would be undefined.
  if (c.resized && window->resized_to) {
    EXPECT_EQ(window->resized_to->width, c.resized->width);
    EXPECT_EQ(window->resized_to->height, c.resized->height);
  }
  ASSERT_TRUE(window->moved_to.has_value());
  EXPECT_EQ(window->moved_to->x, c.moved.x);
  EXPECT_EQ(window->moved_to->y, c.moved.y);
}

// In the narrower case the frame takes 1104 - 1100 = 4 px, so the inner width becomes 1024 - 4 =
// 1020 and x is 0. The height already fits and stays 760, which gives y = (1200 - 792) / 2 = 204.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitAndCenter,
    ::testing::Values(
        // Frame of 2 x 2 on the sides and a 30 px title bar: outer 1104 x 792 around 1100 x 760.
        FitCase{"larger_monitor_centres",
                monitor(1920, 0, 2560, 1440),
                {1104, 792},
                {1100, 760},
                std::nullopt,
                {1920 + (2560 - 1104) / 2, (1440 - 792) / 2}},
        FitCase{"narrower_monitor_fits_width",
                monitor(0, 0, 1024, 1200),
                {1104, 792},
                {1100, 760},
                PhysicalSize{1020, 760},
                {0, (1200 - 792) / 2}},
        FitCase{"lower_monitor_fits_height",
                monitor(0, 100, 1600, 600),
                {1104, 792},
                {1100, 760},
                PhysicalSize{1100, 568},
                {(1600 - 1104) / 2, 100}},
        FitCase{"smaller_both_ways",
                monitor(-800, -600, 800, 600),
                {1104, 792},
                {1100, 760},
                PhysicalSize{796, 568},
                {-800, -600}},
        // An outer size smaller than the inner one means no frame, never a negative one.
        FitCase{"outer_smaller_than_inner",
                monitor(0, 0, 500, 500),
                {600, 600},
                {700, 700},
                PhysicalSize{500, 500},
                {0, 0}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The monitor's origin is added to the centring offset: x = 10 + (300 - 100) / 2 = 110 and y = 20
// + (200 - 100) / 2 = 70.
TEST(FitAndCenterFallbacks, UsesThePrimaryMonitorWhenTheWindowsIsUnknown) {
  FakeShell shell;
  auto window = shell.add("main");
  window->outer = PhysicalSize{100, 100};
  window->inner = PhysicalSize{100, 100};
  shell.primary = monitor(10, 20, 300, 200);
  fit_and_center(*window, shell);
  ASSERT_TRUE(window->moved_to);
  EXPECT_EQ(window->moved_to->x, 110);
  EXPECT_EQ(window->moved_to->y, 70);
}

TEST(FitAndCenterFallbacks, DoesNothingWithoutMonitorOrSize) {
  FakeShell shell;
  auto window = shell.add("main");
  window->outer = PhysicalSize{100, 100};
  window->inner = PhysicalSize{100, 100};
  fit_and_center(*window, shell);  // no monitor at all
  EXPECT_FALSE(window->moved_to);

  shell.primary = monitor(0, 0, 50, 50);
  window->inner.reset();  // a size that cannot be read
  fit_and_center(*window, shell);
  EXPECT_FALSE(window->moved_to);
  EXPECT_FALSE(window->resized_to);
}

TEST(FitAndCenterFallbacks, MovesEvenWhenResizingFails) {
  FakeShell shell;
  auto window = shell.add("main");
  window->fail = true;
  window->outer = PhysicalSize{1000, 1000};
  window->inner = PhysicalSize{1000, 1000};
  window->monitor = monitor(0, 0, 800, 600);
  fit_and_center(*window, shell);
  // `resized_to` is set even though the window fails its operations, so it shows the attempt and
  // not a success.
  EXPECT_TRUE(window->resized_to);
  EXPECT_TRUE(window->moved_to);
}

}  // namespace
}  // namespace tandemo_helper
