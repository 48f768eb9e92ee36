// A desktop that withdraws the input it granted (the user revokes remote control in the desktop's
// own controls): the program does not go on as if control were running. Everything stops as
// with the stop key, and the log says why; a withdrawal after the session has ended changes
// nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/session_lifecycle.h"
#include "session_fixture.h"

namespace tandemo_helper {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// A desktop that keeps every promise, the grant of input included.
struct Fixture : testing::SessionFixture {
  Fixture() { safety.value = SafetyPromises{true, true, true, true}; }
};

const std::string kStopHooks = "main: eval " + std::string(kStopHooksScript);

TEST(GrantWithdrawal, DuringControlStopsEverythingAsTheStopKeyDoesAndSaysWhy) {
  Fixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent();
  f.lifecycle->session_started("Ada");
  f.drain();
  ASSERT_TRUE(f.state().control_active);

  f.safety.withdraw("closed on the desktop");
  std::vector<std::string> log = f.drain();
  EXPECT_THAT(log,
              ElementsAre("end remote input", "stop item off", "border-top: dismiss",
                          "border-bottom: dismiss", "border-left: dismiss", "border-right: dismiss",
                          "banner: dismiss", kStopHooks, "show main window"));
  SessionState s = f.state();
  EXPECT_FALSE(s.control_active || s.sharing_name || s.controller_name || s.consent_granted_at);
  EXPECT_FALSE(f.shortcuts.registered);
  EXPECT_THAT(f.lines.lines,
              ElementsAre(AllOf(HasSubstr("Remote control stopped"),
                                HasSubstr("withdrew the peer's input (closed on the desktop)"))));
}

TEST(GrantWithdrawal, BeforeThePageReportsTheStartWithdrawsTheConsent) {
  Fixture f;
  f.consent();
  f.safety.withdraw("closed on the desktop");
  std::vector<std::string> log = f.drain();
  EXPECT_THAT(log, Contains(kStopHooks));
  EXPECT_EQ(log.back(), "show main window");
  EXPECT_FALSE(f.state().consent_granted_at);
  EXPECT_THAT(f.lines.lines, ElementsAre(HasSubstr("Remote control stopped")));
  // The page's late start finds no consent and is refused.
  f.lifecycle->session_started("Ada");
  f.drain();
  EXPECT_FALSE(f.state().control_active);
}

TEST(GrantWithdrawal, AfterControlEndedChangesNothing) {
  struct Case {
    const char* name;
    bool sharing;
  };
  for (const Case& c : {Case{"idle", false}, Case{"sharing on", true}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.sharing)
      f.lifecycle->sharing_started("Bob");
    f.consent();
    f.lifecycle->session_started("Ada");
    f.lifecycle->session_ended();
    f.drain();
    f.safety.withdraw("closed on the desktop");
    EXPECT_THAT(f.drain(), IsEmpty());
    EXPECT_THAT(f.lines.lines, IsEmpty());
    EXPECT_EQ(f.state().sharing_name.has_value(), c.sharing);
    EXPECT_EQ(f.shell.window("banner") != nullptr, c.sharing);
  }
}

TEST(GrantWithdrawal, TheListenerGoesWithTheLifecycle) {
  Fixture f;
  EXPECT_TRUE(f.safety.withdrawal_listener);
  f.lifecycle.reset();
  EXPECT_FALSE(f.safety.withdrawal_listener);
}

}  // namespace
}  // namespace tandemo_helper
