#include "page/crash_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandemo_helper {
namespace {

using std::chrono::seconds;

struct CrashCase {
  const char* name;
  std::vector<int> crash_seconds;  // when the page's process ended, from the first crash on
  std::vector<bool> reloads;       // whether each crash reloads the page
};

TEST(CrashRecovery, ReloadsThreeTimesWithinAMinuteThenGivesUp) {
  const std::vector<CrashCase> cases = {
      {"three quick crashes reload", {0, 1, 2}, {true, true, true}},
      {"the fourth within a minute gives up", {0, 1, 2, 3}, {true, true, true, false}},
      {"a minute is counted from each reload", {0, 30, 59, 60}, {true, true, true, false}},
      {"a reload older than a minute no longer counts", {0, 1, 2, 61}, {true, true, true, true}},
      {"giving up does not count as a reload",
       {0, 1, 2, 3, 4, 62},
       {true, true, true, false, false, true}},
      {"crashes far apart always reload", {0, 100, 200, 300, 400}, {true, true, true, true, true}},
  };
  for (const CrashCase& c : cases) {
    CrashRecovery recovery;
    const auto start = CrashRecovery::Clock::time_point{} + seconds(1000);
    std::vector<bool> got;
    for (int at : c.crash_seconds)
      got.push_back(recovery.may_reload(start + seconds(at)));
    EXPECT_EQ(got, c.reloads) << c.name;
  }
}

TEST(CrashRecovery, TheFailedPageTellsTheUserWhatToDo) {
  EXPECT_NE(kPageFailedHtml.find("The page stopped working"), std::string_view::npos);
  EXPECT_NE(kPageFailedHtml.find("Quit Tandemo and start it again."), std::string_view::npos);
}

}  // namespace
}  // namespace tandemo_helper
