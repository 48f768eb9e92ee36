// A desktop that lets remote input in only per control session, after its own consent: the
// grant follows the user's allow answer, a refused grant is a refused control session, and the
// grant ends with the session, before the input thread is told to release what it holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_shell.h"
#include "fake_shortcuts.h"
#include "fixed_safety.h"
#include "session/consent_prompt.h"
#include "session/session_lifecycle.h"

namespace tandemo_helper {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;
using testing::FakeShortcuts;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogLines;
using namespace std::chrono_literals;

// Input reaches the desktop only while a grant is held; each grant and end is written to `log`.
class GrantingSafety final : public DesktopSafety {
 public:
  explicit GrantingSafety(std::vector<std::string>& log) : log_(log) {}
  SafetyPromises promises() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return {granted_, true, true, true};
  }
  Result<void> grant_input(std::chrono::milliseconds limit,
                           const std::string& parent_window) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("grant input");
    limits.push_back(limit);
    parents.push_back(parent_window);
    if (during_grant)
      during_grant();
    if (!refusal.empty())
      return make_error(refusal);
    granted_ = true;
    return {};
  }
  void end_input_grant() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("end input grant");
    granted_ = false;
  }
  // The desktop drops its grant by itself.
  void lose_grant() {
    const std::lock_guard<std::mutex> lock(mutex_);
    granted_ = false;
  }
  std::string refusal;  // the desktop's reason when it refuses
  std::vector<std::chrono::milliseconds> limits;
  std::vector<std::string> parents;  // the window each grant's question was to open over
  GrantDialog grant_dialog() const override { return dialog; }
  GrantDialog dialog;
  std::function<void()> during_grant;  // runs on the worker while the desktop is asked

 private:
  mutable std::mutex mutex_;
  std::vector<std::string>& log_;
  bool granted_ = false;
};

struct InputGrantFixture {
  InputGrantFixture() {
    shell.primary = Monitor{{0, 0}, {1920, 1080}, 1.0};
    shell.add("main");
    shell.record_posts = false;
  }
  // Asks on a worker and answers the prompt once it is open, playing the UI thread meanwhile.
  bool ask_and_answer(bool allow) {
    auto answer = std::async(std::launch::async, [this] { return prompt.ask_permission("Ada"); });
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answer.wait_for(0s) != std::future_status::ready) {
      EXPECT_LT(std::chrono::steady_clock::now(), deadline);
      if (std::chrono::steady_clock::now() > deadline)
        break;
      shell.run_posted();
      if (!answered && shell.window("ask") != nullptr) {
        shell.windows.at("ask")->handle = prompt_handle;
        // Written before the answer, after which the worker writes.
        events.push_back(allow ? "allowed" : "declined");
        answered = true;
        // The prompt has been up long enough to take an answer.
        now += kConsentGuardTime;
        if (clock_follows_loop)
          shell.now += kConsentGuardTime;
        prompt.answer_ask(allow);
      }
      std::this_thread::sleep_for(1ms);
    }
    shell.run_posted();
    return answer.get();
  }
  SessionSurroundings surroundings() {
    return {[this] { events.push_back("end remote input"); }, [](bool) {}, [] {}};
  }
  SessionState state() { return session.get(); }

  // The session clock, or, with `clock_follows_loop`, the event loop's, which jumps to each
  // timer as the loop runs it.
  MonotonicTime clock() const {
    return clock_follows_loop ? MonotonicTime(1000h) + shell.now : now;
  }

  MonotonicTime now = MonotonicTime(1000h);
  bool clock_follows_loop = false;
  std::string prompt_handle = "wayland:prompt";  // the prompt's name for other processes
  std::vector<std::string> events;
  FakeShell shell;
  Guarded<SessionState> session;
  PendingAnswer pending;
  GrantingSafety safety{events};
  LogLines lines;
  ConsentPrompt prompt{shell, session, pending, safety, lines.sink(), [this] { return clock(); },
                       300ms};
  FakeShortcuts shortcuts;
  SessionLifecycle lifecycle{
      shell, session, shortcuts, surroundings(), safety, lines.sink(), [this] { return clock(); }};
};

TEST(InputGrant, FollowsTheUsersAllowAndLetsTheSessionStart) {
  InputGrantFixture f;
  EXPECT_TRUE(f.ask_and_answer(true));
  EXPECT_THAT(f.events, ElementsAre("allowed", "grant input"));
  EXPECT_THAT(f.safety.limits, ElementsAre(300ms));  // as long as the user had for our prompt
  EXPECT_TRUE(f.state().consent_granted_at);
  f.lifecycle.session_started("Ada");
  f.shell.run_posted();
  EXPECT_TRUE(f.state().control_active);
  EXPECT_THAT(f.lines.lines, IsEmpty());
}

// The desktop's own question opens over the prompt the user has just answered (on the screen, with
// the focus, where the main window may be hidden): the prompt stays until the desktop has
// answered, its buttons gone and its note saying what the desktop asks, and goes then.
TEST(InputGrant, TheDesktopsQuestionOpensOverThePromptTheUserAnswered) {
  for (const bool kept : {false, true}) {
    InputGrantFixture f;
    f.safety.dialog = {GrantDialog::Desktop::kGnome, kept};
    std::optional<bool> prompt_shown_meanwhile;
    f.safety.during_grant = [&] {
      // Seen by the UI thread after everything the prompt posted before the grant.
      (void)f.shell.post([&] { prompt_shown_meanwhile = f.shell.window("ask") != nullptr; });
    };
    EXPECT_TRUE(f.ask_and_answer(true));
    EXPECT_THAT(f.safety.parents, ElementsAre("wayland:prompt"));
    EXPECT_EQ(prompt_shown_meanwhile, true);
    EXPECT_FALSE(f.shell.window("ask"));
    EXPECT_THAT(f.shell.windows.at("ask")->evaluated,
                ElementsAre(grant_wait_script(f.safety.dialog)));
  }
}

// A prompt that cannot be named (not on the screen any more, or a display server that names no
// windows) leaves the desktop's question without a parent; the grant is asked for all the same.
TEST(InputGrant, APromptWithoutANameStillLetsTheDesktopAsk) {
  InputGrantFixture f;
  f.prompt_handle.clear();
  EXPECT_TRUE(f.ask_and_answer(true));
  EXPECT_THAT(f.safety.parents, ElementsAre(""));
}

TEST(InputGrant, IsNeverAskedForWhenTheUserDeclines) {
  InputGrantFixture f;
  EXPECT_FALSE(f.ask_and_answer(false));
  EXPECT_THAT(f.events, ElementsAre("declined"));
  EXPECT_THAT(f.lines.lines, IsEmpty());
}

TEST(InputGrant, ARefusedGrantIsARefusedSessionAndSaysWhy) {
  InputGrantFixture f;
  f.safety.refusal = "Start: declined on the desktop's own prompt";
  EXPECT_FALSE(f.ask_and_answer(true));
  EXPECT_FALSE(f.state().consent_granted_at);
  EXPECT_THAT(f.lines.lines, ElementsAre(AllOf(HasSubstr("Remote control refused"),
                                               HasSubstr("declined on the desktop's own prompt"))));
  // The page may still report a start: it is refused, and the log says so.
  f.session.lock([&](SessionState& s) {
    s.consent_granted_at = f.now;
    s.consented_name = "Ada";
  });
  f.lifecycle.session_started("Ada");
  f.shell.run_posted();
  EXPECT_FALSE(f.state().control_active);
  EXPECT_THAT(f.lines.lines.back(), HasSubstr("has not let this session's input in"));
}

TEST(InputGrant, EndsWithControlBeforeTheInputThreadIsTold) {
  InputGrantFixture f;
  ASSERT_TRUE(f.ask_and_answer(true));
  f.lifecycle.session_started("Ada");
  f.shell.run_posted();
  ASSERT_TRUE(f.state().control_active);
  f.events.clear();
  f.lifecycle.session_ended();
  f.shell.run_posted();
  EXPECT_THAT(f.events, ElementsAre("end input grant", "end remote input"));
  EXPECT_FALSE(f.safety.promises().input_reaches_desktop);
}

TEST(InputGrant, EachAllowedSessionGetsAGrantOfItsOwn) {
  InputGrantFixture f;
  ASSERT_TRUE(f.ask_and_answer(true));
  ASSERT_TRUE(f.ask_and_answer(true));
  EXPECT_THAT(f.events, ElementsAre("allowed", "grant input", "allowed", "grant input"));
}

// A grant the user consented to but no session took up is given back once the consent can no
// longer start one, not kept open until the next ask or the end of the program.
TEST(InputGrant, IsGivenBackWhenTheConsentLapsesUnused) {
  InputGrantFixture f;
  f.clock_follows_loop = true;
  // The loop runs the consent's timer once nothing else is left: 60 seconds on, unused.
  EXPECT_TRUE(f.ask_and_answer(true));
  EXPECT_THAT(f.events, ElementsAre("allowed", "grant input", "end input grant"));
  EXPECT_FALSE(f.state().consent_granted_at);
  f.lifecycle.session_started("Ada");
  f.shell.run_posted();
  EXPECT_FALSE(f.state().control_active);
}

TEST(InputGrant, IsGivenBackWhenALateOrRefusedStartCannotUseIt) {
  struct Case {
    const char* name;
    std::chrono::seconds wait;
    bool desktop_drops_input;
  };
  for (const Case& c : {Case{"late start", 60s, false}, Case{"refused start", 1s, true}}) {
    SCOPED_TRACE(c.name);
    InputGrantFixture f;
    ASSERT_TRUE(f.ask_and_answer(true));
    f.events.clear();
    f.now += c.wait;
    if (c.desktop_drops_input)
      f.safety.lose_grant();
    f.lifecycle.session_started("Ada");
    f.shell.run_posted();
    EXPECT_FALSE(f.state().control_active);
    EXPECT_FALSE(f.state().consent_granted_at);
    EXPECT_THAT(f.events, ElementsAre("end input grant"));
  }
}

}  // namespace
}  // namespace tandemo_helper
