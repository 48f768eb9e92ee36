#include "session/consent_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fake_shell.h"
#include "fixed_safety.h"

namespace tandemo_helper {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;
using testing::FixedSafety;
using testing::LogLines;
using namespace std::chrono_literals;

// The test thread plays the UI thread: it runs what the prompt posts while the prompt waits on
// a worker, as in the program.
struct ConsentPromptFixture {
  ConsentPromptFixture() {
    shell.primary = Monitor{{0, 0}, {1920, 1080}, 1.0};
    shell.record_posts = false;  // the prompt posts from its worker
  }

  std::future<bool> ask(std::string name) {
    return std::async(std::launch::async, [this, name] { return prompt.ask_permission(name); });
  }
  // Serves the UI thread until `done` holds or five seconds pass.
  template <typename Done>
  bool serve_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      shell.run_posted();
      std::this_thread::sleep_for(1ms);
    }
    shell.run_posted();
    return true;
  }
  bool finish(std::future<bool>& answer) {
    EXPECT_TRUE(serve_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    return answer.get();
  }
  bool prompt_open() { return shell.window("ask") != nullptr; }
  // The user's answer, once the prompt has been up long enough to take it.
  void answer(bool allow) {
    now += kConsentGuardTime;
    prompt.answer_ask(allow);
  }

  MonotonicTime now = MonotonicTime(1000h);
  FakeShell shell;
  Guarded<SessionState> session;
  PendingAnswer pending;
  FixedSafety safety;
  LogLines log;
  ConsentPrompt prompt{shell, session, pending, safety, log.sink(), [this] { return now; }, 300ms};
};

// Where every promise holds, the prompt says what the page itself says without a note.
constexpr const char* kFullNoteScript =
    "window.__TANDEMO_CONSENT_NOTE = \"They will be able to use your mouse and keyboard. Stop any "
    "time with \\\"Stop sharing\\\" at the top of the screen, or Ctrl + Alt + S.\";";

TEST(AskerScript, IsTheJsonStringOfTheName) {
  EXPECT_EQ(asker_script("Ada \"<b>\\"), "window.__TANDEMO_ASKER = \"Ada \\\"<b>\\\\\";");
}

TEST(ConsentWindow, CentredFramelessAlwaysOnTop) {
  WindowOptions o = consent_window_options("Ada", Monitor{{-1920, 0}, {1920, 1080}, 1.0},
                                           {true, true, true}, true);
  EXPECT_EQ(o.role, WindowRole::kPrompt);
  EXPECT_EQ(o.label, "ask");
  EXPECT_EQ(o.title, "Screen control");
  EXPECT_EQ(o.content.location, "/ask.html");
  EXPECT_EQ(o.width, 400);
  EXPECT_EQ(o.height, 200);
  EXPECT_EQ(o.position->x, -1920 + 760);
  EXPECT_EQ(o.position->y, 440);
  EXPECT_FALSE(o.resizable || o.minimizable || o.maximizable || o.decorations);
  EXPECT_TRUE(o.always_on_top && o.focused && o.closable);
  EXPECT_EQ(o.background_color->red, 255);
  EXPECT_THAT(o.top_frame_scripts,
              ElementsAre("window.__TANDEMO_ASKER = \"Ada\";", kFullNoteScript));
}

struct AnswerCase {
  const char* name;
  std::optional<bool> answer;  // none: nobody answers
  bool earlier_consent;
  bool result;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, TheAnswerDecidesAndThePromptAlwaysGoes) {
  ConsentPromptFixture f;
  if (GetParam().earlier_consent)
    f.session.lock([&](SessionState& s) { s.consent_granted_at = f.now - 30s; });
  f.now += 1s;
  auto answer = f.ask("Ada\tLovelace");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  EXPECT_THAT(f.shell.options_by_label.at("ask").top_frame_scripts,
              ElementsAre("window.__TANDEMO_ASKER = \"AdaLovelace\";", kFullNoteScript));
  EXPECT_THAT(f.shell.log, ::testing::Contains("ask: focus"));
  if (GetParam().answer)
    f.answer(*GetParam().answer);
  EXPECT_EQ(f.finish(answer), GetParam().result);
  EXPECT_FALSE(f.prompt_open());
  EXPECT_FALSE(f.pending.get());
  const std::optional<MonotonicTime> granted = f.session.get().consent_granted_at;
  if (GetParam().result) {
    EXPECT_EQ(granted, f.now);
    EXPECT_EQ(f.session.get().consented_name, "AdaLovelace");  // whom the prompt named
  } else {
    EXPECT_FALSE(granted);  // a refusal withdraws an earlier allow too
    EXPECT_FALSE(f.session.get().consented_name);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
                         ::testing::Values(AnswerCase{"allow", true, false, true},
                                           AnswerCase{"deny", false, false, false},
                                           AnswerCase{"deny_after_an_allow", false, true, false},
                                           AnswerCase{"no_answer", std::nullopt, false, false},
                                           AnswerCase{"no_answer_after_an_allow", std::nullopt,
                                                      true, false}),
                         [](const auto& tested) { return tested.param.name; });

TEST(ConsentPrompt, FocusComesBeforeTheAttentionRequest) {
  ConsentPromptFixture f;
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  f.answer(true);
  f.finish(answer);
  EXPECT_THAT(f.shell.log, ::testing::IsSupersetOf({"ask: focus", "ask: attention"}));
  auto focus = std::find(f.shell.log.begin(), f.shell.log.end(), "ask: focus");
  auto attention = std::find(f.shell.log.begin(), f.shell.log.end(), "ask: attention");
  EXPECT_LT(focus, attention);
}

TEST(ConsentPrompt, ASecondAskWhileOpenIsFalseAtOnceAndTheFirstGoesOn) {
  ConsentPromptFixture f;
  auto first = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  auto second = f.ask("Eve");
  EXPECT_FALSE(f.finish(second));
  EXPECT_TRUE(f.prompt_open());
  f.answer(true);
  EXPECT_TRUE(f.finish(first));
}

TEST(ConsentPrompt, NoPromptDuringControl) {
  ConsentPromptFixture f;
  f.session.lock([](SessionState& s) {
    s.control_active = true;
    s.controller_name = "Ada";
  });
  auto answer = f.ask("Eve");
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.shell.options_by_label.contains("ask"));
}

TEST(ConsentPrompt, APromptThatCannotBeBuiltIsFalseAndLeavesNothingPending) {
  ConsentPromptFixture f;
  f.shell.fail_create.insert("ask");
  auto answer = f.ask("Ada");
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.pending.get());
}

TEST(ConsentPrompt, NoUiThreadMeansNoPrompt) {
  ConsentPromptFixture f;
  f.shell.accept_posts = false;
  EXPECT_FALSE(f.prompt.ask_permission("Ada"));
}

// A click that lands on "Allow" in the prompt's first moments was aimed at something else (the
// second click of a double click that opened it): it does not answer, and the prompt goes on.
TEST(ConsentPrompt, AnAllowSoonerThanTheGuardTimeDoesNotAnswer) {
  ConsentPromptFixture f;
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  f.prompt.answer_ask(true);
  f.now += kConsentGuardTime - 1ms;
  f.prompt.answer_ask(true);
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(f.prompt_open());
  EXPECT_TRUE(f.pending.get());
  f.now += 1ms;
  f.prompt.answer_ask(true);
  EXPECT_TRUE(f.finish(answer));
}

TEST(ConsentPrompt, ARefusalCountsAtOnce) {
  ConsentPromptFixture f;
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  f.prompt.answer_ask(false);
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.prompt_open());
}

TEST(ConsentPrompt, AnswersWithoutAPromptOrTwiceDoNothing) {
  ConsentPromptFixture f;
  f.prompt.answer_ask(true);  // nothing pending
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  f.answer(false);
  f.answer(true);
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.session.get().consent_granted_at);
}

struct NoteCase {
  const char* name;
  SafetyPromises promises;
  bool tray_shown;
  const char* routes;  // what follows "Stop any time with "
};

class ConsentNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(ConsentNoteTest, NamesExactlyTheWaysToStopThatHoldHere) {
  EXPECT_EQ(consent_note(GetParam().promises, GetParam().tray_shown),
            std::string("They will be able to use your mouse and keyboard. Stop any time with ") +
                GetParam().routes);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, ConsentNoteTest,
    ::testing::Values(
        NoteCase{"everything",
                 {true, true, true},
                 true,
                 "\"Stop sharing\" at the top of the screen, or Ctrl + Alt + S."},
        NoteCase{"no_tray_host",
                 {true, true, true},
                 false,
                 "\"Stop sharing\" at the top of the screen, or Ctrl + Alt + S."},
        NoteCase{
            "no_shortcut", {true, true, false}, true, "\"Stop sharing\" at the top of the screen."},
        // A banner the compositor places and stacks itself is no way to stop: not named.
        NoteCase{"banner_placed_by_the_compositor",
                 {true, false, true},
                 true,
                 "\"Stop screen control\" in the tray, or Ctrl + Alt + S."},
        NoteCase{"banner_placed_by_the_compositor_and_no_shortcut",
                 {true, false, false},
                 true,
                 "\"Stop screen control\" in the tray."},
        NoteCase{"banner_placed_by_the_compositor_and_no_tray_host",
                 {true, false, true},
                 false,
                 "Ctrl + Alt + S."},
        // GNOME with its shell: the desktop's grant of input comes with its own indicator.
        NoteCase{"desktop_indicator_with_the_grant",
                 {false, true, true, true, true},
                 false,
                 "\"Stop sharing\" at the top of the screen, the desktop's own screen-sharing "
                 "indicator, or Ctrl + Alt + S."},
        NoteCase{"desktop_indicator_with_the_grant_and_the_banner_placed_by_the_compositor",
                 {false, false, false, true, true},
                 false,
                 "the desktop's own screen-sharing indicator."},
        // Without a grant of the desktop's, its indicator has nothing to end.
        NoteCase{"desktop_indicator_without_a_grant",
                 {true, false, true, false, true},
                 false,
                 "Ctrl + Alt + S."}),
    [](const auto& tested) { return tested.param.name; });

// A banner the compositor places and stacks itself is no way to stop: where neither a tray nor
// the stop key holds either, the user is not asked to allow what they could not end.
struct StopRoutes {
  const char* name;
  bool banner_on_top;
  bool tray_shown;
  bool stop_key;
  bool desktop_indicator;  // with the desktop's grant of input
  bool asked;
};

class StopRoutesTest : public ::testing::TestWithParam<StopRoutes> {};

TEST_P(StopRoutesTest, ThePromptOpensOnlyWithAWayToStop) {
  ConsentPromptFixture f;
  f.safety.value.indicators_on_top = GetParam().banner_on_top;
  f.safety.value.stop_shortcut = GetParam().stop_key;
  f.safety.value.desktop_indicator = GetParam().desktop_indicator;
  f.safety.value.input_on_grant = GetParam().desktop_indicator;
  f.prompt.set_tray_shown([&] { return GetParam().tray_shown; });
  auto answer = f.ask("Ada");
  if (GetParam().asked) {
    ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
    f.answer(false);
    EXPECT_FALSE(f.finish(answer));
    EXPECT_TRUE(f.log.lines.empty());
    return;
  }
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.shell.options_by_label.contains("ask"));
  EXPECT_FALSE(f.pending.get());
  EXPECT_THAT(f.log.lines, ElementsAre(::testing::HasSubstr(
                               "Remote control refused: no way to stop it would stay in reach")));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, StopRoutesTest,
    ::testing::Values(StopRoutes{"banner_on_top", true, false, false, false, true},
                      StopRoutes{"tray", false, true, false, false, true},
                      StopRoutes{"stop_key", false, false, true, false, true},
                      StopRoutes{"desktop_indicator", false, false, false, true, true},
                      StopRoutes{"none", false, false, false, false, false}),
    [](const auto& tested) { return tested.param.name; });

// GNOME's own question opens with its box for input unticked, and a session shared without it
// takes no pointer or key: the prompt says which box to tick, until GNOME keeps the answer (no
// question then), and only where the desktop grants input itself.
struct DialogNoteCase {
  const char* name;
  GrantDialog dialog;
  bool input_on_grant;
  bool names_the_box;
};

class DialogNoteTest : public ::testing::TestWithParam<DialogNoteCase> {};

TEST_P(DialogNoteTest, NamesGnomesBoxTheFirstTimeOnly) {
  const DialogNoteCase& c = GetParam();
  const SafetyPromises promises{!c.input_on_grant, false, false, c.input_on_grant};
  const std::string note = consent_note(promises, false, c.dialog);
  EXPECT_EQ(note.find("Allow Remote Interaction") != std::string::npos, c.names_the_box) << note;
  // What comes before it stays as it is everywhere else.
  EXPECT_EQ(note.rfind(consent_note(promises, false), 0), 0u) << note;
  // The note the prompt turns into while the desktop asks (where it grants input itself).
  if (c.input_on_grant) {
    EXPECT_EQ(grant_wait_note(c.dialog).find("Allow Remote Interaction") != std::string::npos,
              c.names_the_box);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DialogNoteTest,
    ::testing::Values(
        DialogNoteCase{"gnome_first_time", {GrantDialog::Desktop::kGnome, false}, true, true},
        DialogNoteCase{"gnome_answer_kept", {GrantDialog::Desktop::kGnome, true}, true, false},
        DialogNoteCase{"other_desktop", {GrantDialog::Desktop::kOther, false}, true, false},
        DialogNoteCase{"gnome_on_x11", {GrantDialog::Desktop::kGnome, false}, false, false}),
    [](const auto& tested) { return tested.param.name; });

TEST(ConsentPrompt, ThePromptAsksTheDesktopWhatItWillAsk) {
  ConsentPromptFixture f;
  f.safety.value = {false, false, false, true};
  f.safety.dialog = {GrantDialog::Desktop::kGnome, false};
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  EXPECT_EQ(f.shell.options_by_label.at("ask").top_frame_scripts.at(1),
            consent_note_script(f.safety.value, true, f.safety.dialog));
  EXPECT_THAT(f.shell.options_by_label.at("ask").top_frame_scripts.at(1),
              ::testing::HasSubstr("Allow Remote Interaction"));
  f.prompt.answer_ask(false);
  EXPECT_FALSE(f.finish(answer));
}

TEST(ConsentPrompt, NoPromptWhereInputCannotReachTheDesktop) {
  ConsentPromptFixture f;
  f.safety.value.input_reaches_desktop = false;
  f.session.lock([&](SessionState& s) { s.consent_granted_at = f.now - 5s; });
  auto answer = f.ask("Ada");
  EXPECT_FALSE(f.finish(answer));
  EXPECT_FALSE(f.shell.options_by_label.contains("ask"));
  EXPECT_FALSE(f.pending.get());
  EXPECT_TRUE(f.session.get().consent_granted_at);  // nothing was asked, so nothing withdrawn
  EXPECT_THAT(f.log.lines, ElementsAre(::testing::HasSubstr("Remote control refused")));
}

// Why the prompt may not name Ctrl+Alt+S: the desktop has no such facility, or another
// program holds the key when the prompt is built.
struct MissingStopKey {
  const char* name;
  bool desktop_offers_it;
  bool can_register_now;
};

class MissingStopKeyTest : public ::testing::TestWithParam<MissingStopKey> {};

TEST_P(MissingStopKeyTest, ThePromptLeavesOutAShortcutThatDoesNotHold) {
  ConsentPromptFixture f;
  f.safety.value.stop_shortcut = GetParam().desktop_offers_it;
  int checks = 0;
  f.prompt.set_stop_key_check([&] {
    ++checks;
    return GetParam().can_register_now;
  });
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  const std::vector<std::string>& scripts = f.shell.options_by_label.at("ask").top_frame_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], consent_note_script({true, true, false}, true));
  EXPECT_THAT(scripts[1], ::testing::Not(::testing::HasSubstr("Ctrl")));
  f.answer(true);
  EXPECT_TRUE(f.finish(answer));
  EXPECT_THAT(f.log.lines, ::testing::IsEmpty());
  // The key is asked about when the prompt is built, not before every prompt elsewhere.
  EXPECT_LE(checks, 1);
}

INSTANTIATE_TEST_SUITE_P(Reasons, MissingStopKeyTest,
                         ::testing::Values(MissingStopKey{"DesktopLacksIt", false, true},
                                           MissingStopKey{"AnotherProgramHoldsIt", true, false}),
                         [](const auto& tested) { return tested.param.name; });

TEST(ConsentPrompt, ThePromptNamesTheKeyWhenItCanBeHad) {
  ConsentPromptFixture f;
  f.prompt.set_stop_key_check([] { return true; });
  auto answer = f.ask("Ada");
  ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
  EXPECT_EQ(f.shell.options_by_label.at("ask").top_frame_scripts.at(1), kFullNoteScript);
  f.prompt.answer_ask(false);
  EXPECT_FALSE(f.finish(answer));
}

// The tray is asked as the prompt opens: a host that has gone since the start takes the tray's
// item out of the note, and one that has come puts it in.
TEST(ConsentPrompt, NamesTheTraysItemOnlyWhileATrayShowsTheIcon) {
  for (const bool shown : {false, true}) {
    ConsentPromptFixture f;
    f.safety.value.indicators_on_top = false;
    int asked = 0;
    f.prompt.set_tray_shown([&] {
      ++asked;
      return shown;
    });
    auto answer = f.ask("Ada");
    ASSERT_TRUE(f.serve_until([&] { return f.prompt_open(); }));
    const std::string note = f.shell.options_by_label.at("ask").top_frame_scripts[1];
    EXPECT_EQ(note, consent_note_script(f.safety.value, shown));
    EXPECT_EQ(note.find("in the tray") != std::string::npos, shown) << note;
    EXPECT_EQ(asked, 1);
    f.answer(false);
    EXPECT_FALSE(f.finish(answer));
  }
}

}  // namespace
}  // namespace tandemo_helper
