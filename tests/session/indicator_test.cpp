/*
 * Checks what marks a shared or controlled screen, in two halves. The first gives plain functions
 * a monitor, a scale or names and compares the rectangles, the thickness, the text or the script
 * they return. The second drives IndicatorWindows over a fake shell: a test writes names into the
 * guarded session state, calls refresh(), and then reads the shell's windows, creation options and
 * log. State alone changes nothing on the screen, so refresh() has to follow it. A lost or hung
 * banner is played by calling the callbacks it was created with, and a counter shows whether the
 * windows asked for everything to stop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_shell.h"
#include "session/indicator_geometry.h"
#include "session/indicator_windows.h"

namespace tandemo_helper {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;

// The strips are in physical pixels and the banner in logical points, so only the strips grow with
// the scale while the banner's numbers stay put.
struct GeometryCase {
  const char* name;
  std::optional<Monitor> primary;
  // Each rectangle is x, y, width, height, with x and y on the whole desktop and not relative to
  // the monitor, so they may be negative.
  PhysicalRect top, bottom, left, right;
  LogicalPoint banner;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, StripsAndBannerFollowThePrimaryMonitor) {
  const GeometryCase& c = GetParam();
  // The order top, bottom, left, right is part of the result: the checks below pair each index
  // with its label and its rectangle.
  auto strips = border_strips(c.primary);
  EXPECT_STREQ(strips[0].label, "border-top");
  EXPECT_STREQ(strips[1].label, "border-bottom");
  EXPECT_STREQ(strips[2].label, "border-left");
  EXPECT_STREQ(strips[3].label, "border-right");
  EXPECT_EQ(strips[0].rect, c.top);
  EXPECT_EQ(strips[1].rect, c.bottom);
  EXPECT_EQ(strips[2].rect, c.left);
  EXPECT_EQ(strips[3].rect, c.right);
  EXPECT_EQ(banner_position(c.primary), c.banner);
}

// A strip is 4 pixels times the scale: at 1.5 that is 6, so the bottom one starts at 1620 - 6 =
// 1614 and the right one at 2880 - 6 = 2874. The banner is centred in logical points: 2880 / 1.5 =
// 1920, and (1920 - 420) / 2 = 750. A monitor starting at -1920 shifts that to -1170. Without a
// monitor the numbers are those of a full HD screen at scale 1.
INSTANTIATE_TEST_SUITE_P(Monitors, GeometryTest,
                         ::testing::Values(GeometryCase{"full_hd",
                                                        Monitor{{0, 0}, {1920, 1080}, 1.0},
                                                        {0, 0, 1920, 4},
                                                        {0, 1076, 1920, 4},
                                                        {0, 0, 4, 1080},
                                                        {1916, 0, 4, 1080},
                                                        {750, 10}},
                                           GeometryCase{"scale_one_and_a_half",
                                                        Monitor{{0, 0}, {2880, 1620}, 1.5},
                                                        {0, 0, 2880, 6},
                                                        {0, 1614, 2880, 6},
                                                        {0, 0, 6, 1620},
                                                        {2874, 0, 6, 1620},
                                                        {750, 10}},
                                           GeometryCase{"scale_half_is_never_thinner_than_two",
                                                        Monitor{{0, 0}, {960, 540}, 0.5},
                                                        {0, 0, 960, 2},
                                                        {0, 538, 960, 2},
                                                        {0, 0, 2, 540},
                                                        {958, 0, 2, 540},
                                                        {750, 10}},
                                           GeometryCase{"left_of_the_origin",
                                                        Monitor{{-1920, 0}, {1920, 1080}, 1.0},
                                                        {-1920, 0, 1920, 4},
                                                        {-1920, 1076, 1920, 4},
                                                        {-1920, 0, 4, 1080},
                                                        {-4, 0, 4, 1080},
                                                        {-1170, 10}},
                                           GeometryCase{"no_monitor",
                                                        std::nullopt,
                                                        {0, 0, 1920, 4},
                                                        {0, 1076, 1920, 4},
                                                        {0, 0, 4, 1080},
                                                        {1916, 0, 4, 1080},
                                                        {750, 10}}),
                         [](const ::testing::TestParamInfo<GeometryCase>& tested) {
                           // GoogleTest makes this part of the test's name, so each case needs a
                           // unique name of letters, digits and underscores.
                           return tested.param.name;
                         });

// Zero and NaN both end at the lower bound of 2, so a strip cannot vanish on a meaningless scale.
// 4 * 1e12 does not fit an int32_t and is held at its maximum instead of being converted.
TEST(BorderThickness, RoundsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(border_thickness(1.125), 5);  // 4.5
  EXPECT_EQ(border_thickness(1.0), 4);
  EXPECT_EQ(border_thickness(0.0), 2);
  EXPECT_EQ(border_thickness(std::nan("")), 2);
  EXPECT_EQ(border_thickness(1e12), std::numeric_limits<int32_t>::max());
}

TEST(IndicatorScript, EncodesTheTextAsJson) {
  // Quotes and backslashes in a peer's name are escaped so that the name cannot end the string
  // literal. The value is stored before the function is called, and the call is skipped if the
  // page has not defined it yet, so one script serves both a page still loading and one already
  // up.
  EXPECT_EQ(indicator_script({"A \"<b>\\ \u00B7 sharing your screen", false}),
            "window.__TANDEMO_INDICATOR = { text: \"A \\\"<b>\\\\ \u00B7 sharing your screen\", "
            "control: false }; window.__setIndicator && window.__setIndicator();");
  // The closing brace right after control is the point: a working stop key and an empty name add
  // no fields.
  EXPECT_THAT(indicator_script({"x", true}), ::testing::HasSubstr("control: true }"));
  // Without the stop key the banner must not hint at it.
  EXPECT_THAT(indicator_script({"x", true, false}),
              ::testing::HasSubstr("control: true, stopKey: false }"));
  // The name the text begins with goes along, so the banner can shorten it and keep its words.
  EXPECT_THAT(indicator_script({"A\" \u00B7 sharing your screen", false, true, "A\""}),
              ::testing::HasSubstr("control: false, name: \"A\\\"\" }"));
}

// The controller is the first argument and the sharer the second. With both present the text, the
// name and the control flag all come from the controller; with neither there is no text, which
// means no indicator.
TEST(IndicatorText, ControlWinsOverSharing) {
  EXPECT_EQ(indicator_text("Ada", "Bob")->text, "Ada \u00B7 controlling your screen");
  EXPECT_EQ(indicator_text("Ada", "Bob")->name, "Ada");
  EXPECT_EQ(indicator_text(std::nullopt, "Bob")->name, "Bob");
  EXPECT_TRUE(indicator_text("Ada", "Bob")->control);
  EXPECT_EQ(indicator_text(std::nullopt, "Bob")->text, "Bob \u00B7 sharing your screen");
  EXPECT_FALSE(indicator_text(std::nullopt, "Bob")->control);
  EXPECT_FALSE(indicator_text(std::nullopt, std::nullopt));
}

// A full HD monitor at scale 1 gives the second half round numbers: strips 4 pixels thick and a
// banner at 750, 10.
struct IndicatorFixture {
  IndicatorFixture() { shell.primary = Monitor{{0, 0}, {1920, 1080}, 1.0}; }
  // Replaces both names at once, so a name left out is cleared, and derives control_active from
  // the controller so the two cannot disagree. It only writes the state; the caller still has to
  // refresh.
  void share(std::optional<std::string> sharing, std::optional<std::string> controller = {}) {
    session.lock([&](SessionState& s) {
      s.sharing_name = std::move(sharing);
      s.controller_name = std::move(controller);
      s.control_active = s.controller_name.has_value();
    });
  }
  FakeShell shell;
  Guarded<SessionState> session;
  int stops = 0;
  // Declared last because it is built from the shell and the session above and has to be destroyed
  // before them. The callback only counts: the state stays as it was, so a test can tell a request
  // to stop from its effects.
  IndicatorWindows indicators{shell, session, [this] { ++stops; }};
};

TEST(IndicatorWindows, SharingCreatesFourClickThroughStripsAndTheBanner) {
  IndicatorFixture f;
  f.share("Bob");
  f.indicators.refresh();
  for (const char* label : kBorderLabels) {
    ASSERT_TRUE(f.shell.window(label)) << label;
    const WindowOptions& o = f.shell.options_by_label.at(label);
    EXPECT_EQ(o.role, WindowRole::kIndicatorStrip);
    EXPECT_EQ(o.title, "Screen shared");
    EXPECT_EQ(o.content.location, "/border.html");
    // The strips lie over the edges of the user's own work, so they must let the mouse through and
    // never take the focus.
    EXPECT_TRUE(o.click_through && o.always_on_top && o.skip_taskbar && o.all_workspaces);
    EXPECT_FALSE(o.focused || o.focusable || o.decorations || o.visible || o.resizable);
    EXPECT_TRUE(o.top_frame_scripts.empty());
  }
  // 1080 - 4 = 1076 for the bottom strip, and 1920 - 4 = 1916 for the right one below.
  EXPECT_EQ(f.shell.windows.at("border-bottom")->bounds,
            (std::pair(PhysicalPosition{0, 1076}, PhysicalSize{1920, 4})));
  EXPECT_EQ(f.shell.windows.at("border-right")->bounds,
            (std::pair(PhysicalPosition{1916, 0}, PhysicalSize{4, 1080})));
  const WindowOptions& banner = f.shell.options_by_label.at("banner");
  EXPECT_EQ(banner.role, WindowRole::kIndicatorBanner);
  EXPECT_EQ(banner.title, "Screen shared");
  EXPECT_EQ(banner.width, 420);
  EXPECT_EQ(banner.height, 40);
  EXPECT_EQ(banner.position->x, 750);
  EXPECT_EQ(banner.position->y, 10);
  EXPECT_FALSE(banner.closable || banner.focused || banner.decorations || banner.resizable);
  // The text is given at creation as a script of the page, so the banner has its words without a
  // later evaluation.
  EXPECT_THAT(
      banner.top_frame_scripts,
      ElementsAre(indicator_script({"Bob \u00B7 sharing your screen", false, true, "Bob"})));
  EXPECT_EQ(f.stops, 0);
}

TEST(IndicatorWindows, ControlStartingWhileSharingOnlyChangesTheBannerText) {
  IndicatorFixture f;
  f.share("Bob");
  f.indicators.refresh();
  // The windows are held by pointer so that the same object can be told from a new one under the
  // same label.
  auto banner = f.shell.windows.at("banner");
  auto top = f.shell.windows.at("border-top");
  f.shell.log.clear();
  f.share("Bob", "Ada");
  f.indicators.refresh();
  EXPECT_EQ(f.shell.windows.at("banner"), banner);
  EXPECT_EQ(f.shell.windows.at("border-top"), top);
  // The match is exact: one evaluation on the banner, and no strip dismissed, built or moved.
  EXPECT_THAT(f.shell.log,
              ElementsAre("banner: eval " + indicator_script({"Ada \u00B7 controlling your screen",
                                                              true, true, "Ada"})));
}

TEST(IndicatorWindows, NothingSharedDismissesAllFive) {
  IndicatorFixture f;
  f.share("Bob");
  f.indicators.refresh();
  f.shell.log.clear();
  // With neither a sharer nor a controller the windows go, strips first and the banner last.
  f.share(std::nullopt);
  f.indicators.refresh();
  EXPECT_THAT(f.shell.log,
              ElementsAre("border-top: dismiss", "border-bottom: dismiss", "border-left: dismiss",
                          "border-right: dismiss", "banner: dismiss"));
}

TEST(IndicatorWindows, AMissingStripIsNotBroughtBackButAMissingBannerIs) {
  IndicatorFixture f;
  f.share("Bob");
  f.indicators.refresh();
  (void)f.shell.windows.at("border-left")->destroy();
  (void)f.shell.windows.at("banner")->destroy();
  // The names are unchanged, so this refresh differs from the first only in what it finds missing.
  // The banner carries the words and is rebuilt; the strips are made as a set, and a gap in a
  // standing set is left alone.
  f.indicators.refresh();
  EXPECT_FALSE(f.shell.window("border-left"));
  EXPECT_TRUE(f.shell.window("border-top"));
  EXPECT_TRUE(f.shell.window("banner"));
}

// The labels cover a failure before any strip stands, one after the other three are up, and a
// strip that was built but cannot be used.
struct StripFailure {
  const char* name;
  std::string failing_label;
  bool fail_create;  // otherwise the strip is built but swallows clicks
};

class StripFailureTest : public ::testing::TestWithParam<StripFailure> {};

// The border is all or nothing. When the right strip fails, the three built before it have to go
// again, and a strip that takes clicks would block the screen's edge.
TEST_P(StripFailureTest, AnyBadStripRemovesAllStripsButKeepsTheBanner) {
  IndicatorFixture f;
  if (GetParam().fail_create)
    f.shell.fail_create.insert(GetParam().failing_label);
  else
    f.shell.swallow_clicks.insert(GetParam().failing_label);
  // The failures have to be set before this point, since the strips are built inside refresh().
  f.share("Bob");
  f.indicators.refresh();
  for (const char* label : kBorderLabels)
    EXPECT_FALSE(f.shell.window(label)) << label;
  EXPECT_TRUE(f.shell.window("banner"));
  // Losing the border is no reason to stop, because the banner still tells the user.
  EXPECT_EQ(f.stops, 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, StripFailureTest,
                         ::testing::Values(StripFailure{"first_not_built", "border-top", true},
                                           StripFailure{"last_not_built", "border-right", true},
                                           StripFailure{"takes_clicks", "border-left", false}),
                         [](const auto& tested) { return tested.param.name; });

// The banner is what tells the user who is in control, so control may not go on without it. Mere
// sharing does, with its border left standing.
TEST(IndicatorWindows, BannerFailureStopsEverythingOnlyWhileControlled) {
  IndicatorFixture sharing;
  sharing.shell.fail_create.insert("banner");
  sharing.share("Bob");
  sharing.indicators.refresh();
  EXPECT_EQ(sharing.stops, 0);
  EXPECT_TRUE(sharing.shell.window("border-top"));

  IndicatorFixture controlled;
  controlled.shell.fail_create.insert("banner");
  controlled.share(std::nullopt, "Ada");
  controlled.indicators.refresh();
  EXPECT_EQ(controlled.stops, 1);
}

TEST(IndicatorWindows, ALostBannerIsBuiltAgainUntilItCannotBeKeptUp) {
  struct Case {
    const char* name;
    std::optional<std::string> sharing;
    std::optional<std::string> controller;
    int stops;  // once the banner is lost once more than it is rebuilt
  };
  for (const Case& c :
       {Case{"sharing", "Bob", std::nullopt, 0}, Case{"controlled", std::nullopt, "Ada", 1},
        Case{"both", "Bob", "Ada", 1}}) {
    IndicatorFixture f;
    // The first banner is made for the controller "Old" and the names change afterwards, so a
    // rebuild that reused the first creation script would show the wrong text.
    f.share(c.sharing, "Old");
    f.indicators.refresh();
    f.share(c.sharing, c.controller);
    f.indicators.refresh();
    // One round more than the allowance: the first kBannerRebuilds losses each bring a new banner,
    // the last one does not.
    for (int lost = 1; lost <= kBannerRebuilds + 1; ++lost) {
      std::shared_ptr<testing::FakeWindow> before = f.shell.windows.at("banner");
      // Copied in each round, because a rebuild replaces the stored options, this function
      // included, while it is running.
      const std::function<void()> on_lost = f.shell.options_by_label.at("banner").on_lost;
      ASSERT_TRUE(on_lost) << c.name;
      on_lost();
      EXPECT_TRUE(before->destroyed) << c.name << " " << lost;
      if (lost <= kBannerRebuilds) {
        // A new banner, made with the text of now, not the one the lost banner was made with.
        ASSERT_TRUE(f.shell.window("banner")) << c.name << " " << lost;
        EXPECT_NE(f.shell.windows.at("banner"), before);
        EXPECT_THAT(f.shell.options_by_label.at("banner").top_frame_scripts,
                    ElementsAre(indicator_script(*indicator_text(c.controller, c.sharing))));
        EXPECT_EQ(f.stops, 0) << c.name << " " << lost;
      } else {
        EXPECT_FALSE(f.shell.window("banner")) << c.name;
        // Giving up asks for a stop only where a controller is present; with sharing alone the
        // banner just stays away.
        EXPECT_EQ(f.stops, c.stops) << c.name;
      }
    }
  }
}

// A hung banner gets no rebuild allowance during control: the first report removes it and asks for
// a stop. With sharing alone it is replaced at once.
TEST(IndicatorWindows, ABannerThatStopsAnsweringEndsControlAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> sharing;
    std::optional<std::string> controller;
    int stops;
    bool banner_again;
  };
  for (const Case& c :
       {Case{"sharing", "Bob", std::nullopt, 0, true},
        Case{"controlled", std::nullopt, "Ada", 1, false}, Case{"both", "Bob", "Ada", 1, false}}) {
    IndicatorFixture f;
    f.share(c.sharing, c.controller);
    f.indicators.refresh();
    std::shared_ptr<testing::FakeWindow> before = f.shell.windows.at("banner");
    const std::function<void()> hung = f.shell.options_by_label.at("banner").on_unresponsive;
    ASSERT_TRUE(hung) << c.name;
    hung();
    EXPECT_TRUE(before->destroyed) << c.name;
    EXPECT_EQ(f.stops, c.stops) << c.name;
    EXPECT_EQ(f.shell.window("banner") != nullptr, c.banner_again) << c.name;
  }
}

TEST(IndicatorWindows, ANewSessionMayLoseItsBannerAgain) {
  IndicatorFixture f;
  f.share(std::nullopt, "Ada");
  f.indicators.refresh();
  // Uses up the whole allowance, so one more loss in the same session would end control.
  for (int lost = 0; lost < kBannerRebuilds; ++lost)
    f.shell.options_by_label.at("banner").on_lost();
  f.share(std::nullopt);
  // This refresh, with nothing to show, is what separates the two sessions; without it the losses
  // would add up.
  f.indicators.refresh();
  f.share(std::nullopt, "Ada");
  f.indicators.refresh();
  // Loss number kBannerRebuilds + 1 overall, but the first of the new session, so the banner
  // returns and nothing stops.
  f.shell.options_by_label.at("banner").on_lost();
  EXPECT_TRUE(f.shell.window("banner"));
  EXPECT_EQ(f.stops, 0);
}

}  // namespace
}  // namespace tandemo_helper
