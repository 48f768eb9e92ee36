/*
 * Checks when control and sharing may start, what each way of ending them undoes, and in which
 * order. A test sets up a consent or a sharing session, calls the lifecycle as the page, the tray
 * or the stop key would, and then drains the fake UI thread. The state changes within the call,
 * while windows, the shortcut and the tray item follow on the UI thread, so those are checked
 * after a drain. One log collects the entries of all these parts, which lets a single list prove
 * the order between them.
 */
#include "session/session_lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "session_fixture.h"

namespace tandemo_helper {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

struct SessionLifecycleFixture : testing::SessionFixture {
  // Puts the shortcut's entries into the shell's log, so registering and unregistering can be
  // ordered against the windows and the tray item.
  SessionLifecycleFixture() { shortcuts.log_to(shell.log); }
  // Runs at the end of every test on this fixture: whatever the test was about, no key other than
  // the stop shortcut may have been registered.
  ~SessionLifecycleFixture() {
    for (const Shortcut& s : shortcuts.registrations)
      EXPECT_EQ(s, kStopShortcut);
  }
  // The banner stands for all the indicators, since it is kept even where the border strips fail.
  bool indicators_shown() { return shell.window("banner") != nullptr; }
};

struct ConsentAgeCase {
  std::optional<std::chrono::milliseconds> age;  // none: never allowed
  bool accepted;
};

class ConsentAgeTest : public ::testing::TestWithParam<ConsentAgeCase> {};

TEST_P(ConsentAgeTest, ASessionStartsOnlyWithinSixtySecondsOfConsent) {
  SessionLifecycleFixture f;
  // The consent is written straight into the state so that its age is exact to the millisecond;
  // without an age the state holds no consent at all.
  if (GetParam().age) {
    f.session.lock([&](SessionState& s) {
      s.consent_granted_at = f.now - *GetParam().age;
      s.consented_name = "AdaLovelace";
    });
  }
  // The line break is dropped before the name is compared and stored, so this matches the consent
  // given to "AdaLovelace".
  f.lifecycle->session_started("Ada\nLovelace");
  f.drain();
  EXPECT_EQ(f.state().control_active, GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(f.state().controller_name, "AdaLovelace");
    EXPECT_TRUE(f.state().consent_granted_at);  // kept until control ends
    EXPECT_TRUE(f.shortcuts.registered);
  } else {
    // A refused start leaves no name behind, and so nothing for the indicators to show.
    EXPECT_FALSE(f.state().controller_name);
    EXPECT_FALSE(f.indicators_shown());
  }
}

// The limit itself is outside: 59,999 ms is accepted and 60,000 ms is not.
INSTANTIATE_TEST_SUITE_P(Ages, ConsentAgeTest,
                         ::testing::Values(ConsentAgeCase{std::nullopt, false},
                                           ConsentAgeCase{0ms, true},
                                           ConsentAgeCase{59'999ms, true},  // 59 whole seconds
                                           ConsentAgeCase{60'000ms, false},
                                           ConsentAgeCase{3'600'000ms, false}));

TEST(SessionLifecycle, ControlStartRegistersEnablesShowsAndMinimises) {
  SessionLifecycleFixture f;
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  EXPECT_THAT(f.shell.log, ElementsAre("post"));  // the reaction waits for the UI thread
  std::vector<std::string> log = f.drain();
  // The key is registered before the banner is built because the banner's text depends on whether
  // the key works. The main window is minimised last, when the indicators are already up.
  EXPECT_EQ(log.front(), "register shortcut");
  EXPECT_EQ(log[1], "stop item on");
  EXPECT_EQ(log.back(), "main: minimize");
  EXPECT_TRUE(f.indicators_shown());
  EXPECT_EQ(f.shell.options_by_label.at("banner").top_frame_scripts[0],
            indicator_script({"Ada \u00B7 controlling your screen", true, true, "Ada"}));
}

TEST(SessionLifecycle, ASessionUnderAnotherNameThanTheOneAllowedIsRefusedAndSaysSo) {
  SessionLifecycleFixture f;
  f.consent(1s);  // for "Ada"
  // Apart from control and invisible characters the comparison is exact: a trailing space or
  // another case makes another peer. So does "Someone", the name that stands in for a blank one.
  for (const char* other : {"Eve", "Ada ", "ada", "Someone"}) {
    f.lifecycle->session_started(other);
    f.drain();
    EXPECT_FALSE(f.state().control_active) << other;
    EXPECT_FALSE(f.indicators_shown()) << other;
  }
  // Each() also holds for an empty list, so the count below is what proves that every one of the
  // four refusals was logged.
  EXPECT_THAT(f.lines.lines, ::testing::Each(::testing::HasSubstr("another peer")));
  EXPECT_EQ(f.lines.lines.size(), 4u);
  // The consent still belongs to the peer it was given to; invisible characters in the page's
  // name do not make it another one.
  f.lifecycle->session_started("A\u200Bda\u202E");
  // All four refusals ran on this same consent, so this start also shows that a wrong name does
  // not use it up.
  f.drain();
  EXPECT_TRUE(f.state().control_active);
  EXPECT_EQ(f.state().controller_name, "Ada");
}

TEST(SessionLifecycle, ASecondStartKeepsTheFirstController) {
  SessionLifecycleFixture f;
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  // Called before the UI thread has run, so the first start must already have taken effect in the
  // state.
  f.lifecycle->session_started("Eve");
  f.drain();
  EXPECT_EQ(f.state().controller_name, "Ada");
}

TEST(SessionLifecycle, SharingNeedsNoConsentAndDoesNotMinimise) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  // A second sharing start replaces the name, unlike a second control start, and a name of blanks
  // becomes "Someone".
  f.lifecycle->sharing_started("   ");
  std::vector<std::string> log = f.drain();
  EXPECT_EQ(f.state().sharing_name, "Someone");
  EXPECT_EQ(std::count(log.begin(), log.end(), "main: minimize"), 0);
  // The evaluated list holds the scripts run on a banner that already exists: the new name reaches
  // it as an update, not through a second window.
  EXPECT_THAT(f.shell.windows.at("banner")->evaluated.back(),
              ::testing::HasSubstr("Someone \u00B7 sharing your screen"));
  EXPECT_FALSE(f.state().control_active);
}

TEST(SessionLifecycle, ControlEndingWhileSharingKeepsShortcutAndItem) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  f.drain();
  f.lifecycle->session_ended();
  std::vector<std::string> log = f.drain();
  // The match is exact, so the absence of shortcut and tray entries is checked too: sharing goes
  // on and still needs its ways to stop.
  EXPECT_THAT(log, ElementsAre("end remote input",
                               "banner: eval " + indicator_script({"Bob \u00B7 sharing your screen",
                                                                   false, true, "Bob"})));
  EXPECT_TRUE(f.shortcuts.registered);
  SessionState s = f.state();
  // The consent ends with control, so the same peer has to be allowed again before the next start.
  EXPECT_FALSE(s.control_active || s.controller_name || s.consent_granted_at);
}

// Control does not outlive the sharing. Unlike a stop by the user, this runs no stop hooks in the
// page and does not bring up the main window.
TEST(SessionLifecycle, SharingEndingEndsControlToo) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  f.drain();
  f.lifecycle->sharing_ended();
  std::vector<std::string> log = f.drain();
  EXPECT_THAT(log, ElementsAre("end remote input", "unregister shortcut", "stop item off",
                               "border-top: dismiss", "border-bottom: dismiss",
                               "border-left: dismiss", "border-right: dismiss", "banner: dismiss"));
  EXPECT_FALSE(f.state().control_active);
  EXPECT_FALSE(f.state().sharing_name);
}

// With no sharing, no control and no consent there is nothing to stop, so the page's hooks do not
// run and the main window does not jump up.
TEST(SessionLifecycle, StopAllWhenIdleDoesNothingAtAll) {
  SessionLifecycleFixture f;
  f.lifecycle->stop_all();
  EXPECT_THAT(f.drain(), IsEmpty());
}

TEST(SessionLifecycle, StopAllRunsHooksEndsEverythingAndShowsTheMainWindow) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  f.drain();
  f.lifecycle->stop_session();
  std::vector<std::string> log = f.drain();
  // Input ends first and the main window comes last. The page's hooks run only after the program
  // has dropped everything itself, so stopping does not depend on the page.
  EXPECT_THAT(log, ElementsAre("end remote input", "unregister shortcut", "stop item off",
                               "border-top: dismiss", "border-bottom: dismiss",
                               "border-left: dismiss", "border-right: dismiss", "banner: dismiss",
                               "main: eval " + std::string(kStopHooksScript), "show main window"));
  EXPECT_FALSE(f.shortcuts.registered);
  EXPECT_FALSE(f.indicators_shown());
  SessionState s = f.state();
  EXPECT_FALSE(s.control_active || s.sharing_name || s.controller_name || s.consent_granted_at);
}

TEST(SessionLifecycle, StopEndsRemoteInputBeforeAnyWindowGoes) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  f.drain();
  // The marker is written as the first window starts to go, ahead of that window's own entry, so
  // it shows what had been done by then.
  f.shell.windows.at("border-top")->on_dismiss = [&] {
    f.shell.log.push_back("(first window goes)");
  };
  f.lifecycle->on_shortcut(kStopShortcut, ShortcutState::kPressed);
  std::vector<std::string> log = f.drain();
  // The state first, then the input thread, the shortcut and the tray item, then the windows:
  // keys the controller holds are released before any window takes its time to go.
  ASSERT_TRUE(f.when_input_ended);
  // This copy of the state was taken when the input thread was told to end. All four fields are
  // already clear, so nothing can still pass for a running session at that moment.
  EXPECT_FALSE(f.when_input_ended->control_active || f.when_input_ended->controller_name ||
               f.when_input_ended->sharing_name || f.when_input_ended->consent_granted_at);
  // Keeps the range below from reaching past the end of a shorter log.
  ASSERT_GE(log.size(), 5u);
  EXPECT_THAT(std::vector(log.begin(), log.begin() + 5),
              ElementsAre("end remote input", "unregister shortcut", "stop item off",
                          "(first window goes)", "border-top: dismiss"));
}

// A consent counts as something to stop even though no session has used it. No indicator was up,
// so the log has no dismissals, but the shortcut and the tray item are switched off all the same.
TEST(SessionLifecycle, StopAllWithOnlyAPendingConsentWithdrawsIt) {
  SessionLifecycleFixture f;
  f.consent(1s);
  f.lifecycle->stop_all();
  std::vector<std::string> log = f.drain();
  EXPECT_THAT(log, ElementsAre("end remote input", "unregister shortcut", "stop item off",
                               "main: eval " + std::string(kStopHooksScript), "show main window"));
  EXPECT_FALSE(f.state().consent_granted_at);
}

TEST(SessionLifecycle, EndSharingOnAPageLoadShowsNothing) {
  SessionLifecycleFixture f;
  f.lifecycle->sharing_started("Bob");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  f.drain();
  // Ends sharing and control as a stop does, but leaves out the two steps meant for a stop by the
  // user: the hooks in the page and showing the main window.
  f.lifecycle->end_sharing();
  std::vector<std::string> log = f.drain();
  EXPECT_EQ(std::count(log.begin(), log.end(), "show main window"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "main: eval " + std::string(kStopHooksScript)), 0);
  EXPECT_FALSE(f.indicators_shown());
  EXPECT_FALSE(f.state().control_active);
}

// Letting the key go, an extra Shift or another letter must not stop. Each case has a fixture of
// its own, as a stop would leave the next one nothing to end.
TEST(SessionLifecycle, OnlyCtrlAltSPressedStops) {
  struct Case {
    Shortcut shortcut;
    ShortcutState state;
    bool stops;
  };
  const Case cases[] = {
      {kStopShortcut, ShortcutState::kPressed, true},
      {kStopShortcut, ShortcutState::kReleased, false},
      {{kModifierControl | kModifierAlt | kModifierShift, 'S'}, ShortcutState::kPressed, false},
      {{kModifierControl | kModifierAlt, 'T'}, ShortcutState::kPressed, false},
  };
  for (const Case& c : cases) {
    SessionLifecycleFixture f;
    f.lifecycle->sharing_started("Bob");
    f.drain();
    f.lifecycle->on_shortcut(c.shortcut, c.state);
    // Read without a drain: the state is cleared within the shortcut call, before the UI thread
    // does anything.
    EXPECT_EQ(!f.state().sharing_name.has_value(), c.stops);
  }
}

// The start itself is accepted. The banner fails only when the UI thread tries to build it, and by
// then control has to be undone by a full stop, which ends with the main window.
TEST(SessionLifecycle, BannerFailureDuringControlStopsEverything) {
  SessionLifecycleFixture f;
  f.shell.fail_create.insert("banner");
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  std::vector<std::string> log = f.drain();
  EXPECT_FALSE(f.state().control_active);
  EXPECT_EQ(log.back(), "show main window");
}

// The stop key is one way to stop among several, so sharing does not depend on it.
TEST(SessionLifecycle, ShortcutFailureIsIgnored) {
  SessionLifecycleFixture f;
  f.shortcuts.fail = true;
  f.lifecycle->sharing_started("Bob");
  f.drain();
  EXPECT_TRUE(f.indicators_shown());
}

TEST(SessionLifecycle, ControlWithoutTheShortcutGoesOnAndSaysSo) {
  SessionLifecycleFixture f;
  f.shortcuts.fail = true;
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  std::vector<std::string> log = f.drain();
  EXPECT_TRUE(f.state().control_active);
  EXPECT_THAT(log, ::testing::Contains("stop item on"));  // the other routes stay
  EXPECT_TRUE(f.indicators_shown());
  EXPECT_THAT(f.lines.lines, ElementsAre(kStopShortcutLostLine));
  // The third value is false, so the banner does not name a key that would do nothing.
  EXPECT_EQ(f.shell.options_by_label.at("banner").top_frame_scripts[0],
            indicator_script({"Ada \u00B7 controlling your screen", true, false, "Ada"}));
}

// Where the desktop answers the key's registration later (it may ask the user first), the
// banner names the key only once the desktop has bound it, and a key the desktop refuses or drops
// during control is logged as one that could not be registered.
TEST(SessionLifecycle, AKeyTheDesktopAnswersLaterCountsOnlyOnceBound) {
  // The answers are played in order after the start, and the two flags describe what is left once
  // all of them have arrived.
  struct Case {
    const char* name;
    bool control;
    std::vector<ShortcutState> answers;
    bool hinted;  // the banner names the key at the end
    bool logged;  // the log says the key is lost
  };
  const Case cases[] = {
      {"no_answer_yet", true, {}, false, false},
      {"bound", true, {ShortcutState::kBound}, true, false},
      {"refused", true, {ShortcutState::kLost}, false, true},
      {"bound_then_dropped", true, {ShortcutState::kBound, ShortcutState::kLost}, false, true},
      {"refused_while_only_sharing", false, {ShortcutState::kLost}, false, false},
      {"bound_while_only_sharing", false, {ShortcutState::kBound}, true, false},
  };
  for (const Case& c : cases) {
    SessionLifecycleFixture f;
    // The registration is neither granted nor refused yet, which must not be logged as a failure.
    f.shortcuts.awaiting = true;
    if (c.control) {
      f.consent(1s);
      f.lifecycle->session_started("Ada");
    } else {
      f.lifecycle->sharing_started("Bob");
    }
    f.drain();
    EXPECT_THAT(f.lines.lines, IsEmpty()) << c.name;  // asked, not refused
    for (ShortcutState answer : c.answers) {
      // The fake has to count the key as bound before the lifecycle hears of it, so that both tell
      // the same story.
      if (answer == ShortcutState::kBound)
        f.shortcuts.awaiting = false;
      f.lifecycle->on_shortcut(kStopShortcut, answer);
    }
    f.drain();
    // The newest text is the last script run on the banner, or the one it was created with if none
    // has been run since.
    const std::string& last = f.shell.windows.at("banner")->evaluated.empty()
                                  ? f.shell.options_by_label.at("banner").top_frame_scripts[0]
                                  : f.shell.windows.at("banner")->evaluated.back();
    // The script mentions stopKey only when the key is missing, so not finding the field means
    // that the banner names the key.
    EXPECT_EQ(last.find("stopKey: false") == std::string::npos, c.hinted) << c.name << last;
    // A lost key is logged only during control; while only sharing, the banner merely stops naming
    // it.
    EXPECT_EQ(f.lines.lines.size(), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
      EXPECT_EQ(f.lines.lines[0], kStopShortcutLostLine) << c.name;
    }
    // The key still stops, whatever the answers said.
    f.lifecycle->on_shortcut(kStopShortcut, ShortcutState::kPressed);
    // Holds for "refused" and "no_answer_yet" too: a press that arrives is obeyed without asking
    // whether the key counts as bound.
    EXPECT_FALSE(f.state().control_active || f.state().sharing_name) << c.name;
  }
}

TEST(SessionLifecycle, NoControlWhereInputCannotReachTheDesktop) {
  SessionLifecycleFixture f;
  // Without this promise a control session would look as if it were running while the peer's input
  // went nowhere, so the start is refused.
  f.safety.value.input_reaches_desktop = false;
  f.consent(1s);
  f.lifecycle->session_started("Ada");
  EXPECT_THAT(f.drain(), IsEmpty());
  EXPECT_FALSE(f.state().control_active);
  EXPECT_FALSE(f.state().controller_name);
  EXPECT_FALSE(f.state().consent_granted_at);  // a later start cannot use it either
  EXPECT_FALSE(f.shortcuts.registered);
  EXPECT_FALSE(f.indicators_shown());
  EXPECT_THAT(f.lines.lines, ElementsAre(::testing::HasSubstr("Remote control refused")));

  // The promise is back but the consent is not: the refusal withdrew it, so the user has to be
  // asked again.
  f.safety.value.input_reaches_desktop = true;
  f.lifecycle->session_started("Ada");
  f.drain();
  EXPECT_FALSE(f.state().control_active);
}

// Sharing sends no input to the desktop, so it neither needs the promise nor logs a refusal.
TEST(SessionLifecycle, SharingGoesOnWhereInputCannotReachTheDesktop) {
  SessionLifecycleFixture f;
  f.safety.value.input_reaches_desktop = false;
  f.lifecycle->sharing_started("Bob");
  f.drain();
  EXPECT_TRUE(f.indicators_shown());
  EXPECT_THAT(f.lines.lines, IsEmpty());
}

}  // namespace
}  // namespace tandemo_helper
