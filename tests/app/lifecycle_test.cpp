/*
 * Drives `AppLifecycle` through quitting, closing, showing and reloading the main window against a
 * fake shell. Window operations, posted tasks, timers and the two recording doubles write to one
 * shared log, so a test can check the order of steps across these objects. Posted work and timers
 * wait until `run_posted` is called, which lets a test look at the state before and after. The
 * last tests check the options from which the main window is created.
 */
#include "app/app_lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/main_window.h"
#include "app_lifecycle_doubles.h"
#include "fake_shell.h"

namespace tandemo_helper {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;
using testing::NoPendingUpdate;
using testing::StateOnlySessionEnder;

class RecordingSession final : public SessionEnder {
 public:
  explicit RecordingSession(std::vector<std::string>& log) : log_(log) {}
  void end_sharing() override { log_.push_back("end_sharing"); }

 private:
  std::vector<std::string>& log_;
};

// `installs` picks the path that quitting takes: false lets it go on to destroy the windows, true
// makes it exit straight after this call.
class RecordingUpdates final : public InstallOnQuit {
 public:
  explicit RecordingUpdates(std::vector<std::string>& log) : log_(log) {}
  bool install_pending_update() override {
    log_.push_back("install_pending_update");
    return installs;
  }
  bool installs = false;

 private:
  std::vector<std::string>& log_;
};

// The `&&` keeps the script harmless on a page that does not define the function.
const char* const kHook = "window.__tandemoClosing && window.__tandemoClosing()";

// The member order matters. The state needs the channel, the two recorders keep a reference to the
// shell's log, and the lifecycle is built from the four members before it. Members are built in
// the order of declaration and destroyed in reverse, so the lifecycle goes first.
struct Fixture {
  Fixture()
      : state(InputSender(channel), *Url::parse("https://tandemo.app")),
        session(shell.log),
        updates(shell.log),
        lifecycle(shell, state, session, updates) {}

  std::shared_ptr<InputChannel> channel = std::make_shared<InputChannel>();
  FakeShell shell;
  AppState state;
  RecordingSession session;
  RecordingUpdates updates;
  AppLifecycle lifecycle;
};

// The windows are added in an order that matches neither the expected order of destruction nor its
// reverse, so the log shows that quitting follows an order of its own. `after 900` comes before
// `main: destroy`, so the exit timer does not depend on the main window being gone.
TEST(QuitApp, RunsEveryStepInOrderAndExitsWithZero) {
  Fixture f;
  f.shell.add("main");
  f.shell.add("banner");
  f.shell.add("border-left");
  f.shell.add("ask");
  f.shell.add("border-top");

  f.lifecycle.quit_app();
  f.shell.run_posted();

  EXPECT_THAT(f.shell.log,
              ElementsAre(std::string("main: eval ") + kHook, "end_sharing", "hide all windows",
                          "install_pending_update", "border-top: destroy", "border-left: destroy",
                          "ask: destroy", "banner: destroy", "main: hide", "after 500", "after 900",
                          "main: destroy", "exit 0"));
  EXPECT_EQ(f.shell.exit_status, 0);
  // The exit timer: the main window goes after 500 ms, the process 400 ms later.
  EXPECT_EQ(f.shell.now, std::chrono::milliseconds(900));
}

TEST(QuitApp, WithoutWindowsStillExits) {
  Fixture f;
  f.lifecycle.quit_app();
  f.shell.run_posted();
  EXPECT_THAT(f.shell.log, ElementsAre("end_sharing", "hide all windows", "install_pending_update",
                                       "after 500", "after 900", "exit 0"));
}

// `run_posted` is not called here: `exit 0` must be logged within `quit_app` itself, with no timer
// set.
TEST(QuitApp, AnInstalledUpdateEndsTheProcedure) {
  Fixture f;
  f.shell.add("main");
  f.shell.add("ask");
  f.updates.installs = true;
  f.lifecycle.quit_app();
  // Nothing is on screen while the install runs.
  EXPECT_THAT(f.shell.log, ElementsAre(std::string("main: eval ") + kHook, "end_sharing",
                                       "hide all windows", "install_pending_update", "exit 0"));
  EXPECT_EQ(f.shell.exit_status, 0);
  EXPECT_FALSE(f.shell.windows["ask"]->destroyed);
}

TEST(QuitApp, FailingWindowOperationsDoNotStopIt) {
  Fixture f;
  f.shell.add("main")->fail = true;
  f.shell.add("banner")->fail = true;
  f.lifecycle.quit_app();
  f.shell.run_posted();
  EXPECT_EQ(f.shell.exit_status, 0);
}

TEST(RequestQuit, PostsQuitAppAndIgnoresAFailedPost) {
  Fixture f;
  f.shell.add("main");
  f.lifecycle.request_quit();
  EXPECT_THAT(f.shell.log, ElementsAre("post"));  // nothing happens before the UI thread runs it
  f.shell.run_posted();
  EXPECT_EQ(f.shell.exit_status, 0);

  Fixture g;
  // The shell logs the attempt and then refuses the task. The log must end there, so a refused
  // post does not make the lifecycle quit directly.
  g.shell.accept_posts = false;
  g.lifecycle.request_quit();
  g.shell.run_posted();
  EXPECT_THAT(g.shell.log, ElementsAre("post"));
}

TEST(CloseRequest, QuitsWhenCloseToTrayIsOff) {
  Fixture f;
  f.shell.add("main");
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());  // the close itself is always cancelled
  EXPECT_THAT(f.shell.log, ElementsAre("post"));
  f.shell.run_posted();
  EXPECT_EQ(f.shell.exit_status, 0);
}

// The hook and the hiding happen inside the close handler, since the log holds no `post`. No tray
// callback is set in this test, and the window is still hidden, so a missing callback counts as a
// tray that is shown.
TEST(CloseRequest, HidesAndRunsTheHookEachTimeWhenCloseToTrayIsOn) {
  Fixture f;
  f.state.close_to_tray = true;
  f.shell.add("main");
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());
  f.shell.run_posted();
  EXPECT_THAT(f.shell.log, ElementsAre(std::string("main: eval ") + kHook, "main: hide",
                                       std::string("main: eval ") + kHook, "main: hide"));
  EXPECT_FALSE(f.shell.exit_status);
}

// Without a tray icon to bring it back, a hidden window, or a minimised one on a desktop with no
// task bar, would be lost: the close quits instead, and the preference stays for a later run.
TEST(CloseRequest, QuitsWhileNoTrayIconCouldBringTheWindowBack) {
  Fixture f;
  f.state.close_to_tray = true;
  f.shell.add("main");
  bool tray_shown = false;
  f.lifecycle.set_tray_shown([&] { return tray_shown; });
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());
  EXPECT_THAT(f.shell.log, ElementsAre("post"));  // the quit, and nothing done to the window
  f.shell.run_posted();
  EXPECT_EQ(f.shell.exit_status, 0);
  EXPECT_THAT(f.shell.log, ::testing::Not(::testing::Contains("main: minimize")));
  EXPECT_TRUE(f.state.close_to_tray) << "the preference is kept";
}

// The tray is asked at each close: a host that appears later is followed, and one that leaves.
TEST(CloseRequest, FollowsTheTrayAtEachClose) {
  Fixture f;
  f.state.close_to_tray = true;
  f.shell.add("main");
  bool tray_shown = true;
  // The callback captures the variable by reference, so changing `tray_shown` below changes the
  // next answer without setting the callback again.
  f.lifecycle.set_tray_shown([&] { return tray_shown; });
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());
  EXPECT_THAT(f.shell.log, ElementsAre(std::string("main: eval ") + kHook, "main: hide"));
  tray_shown = false;
  EXPECT_TRUE(f.lifecycle.on_main_close_requested());
  EXPECT_EQ(f.shell.log.back(), "post");  // the quit
}

TEST(ShowMainWindow, UnminimisesShowsAndFocusesInOrder) {
  Fixture f;
  f.lifecycle.show_main_window();  // no main window: nothing
  EXPECT_TRUE(f.shell.log.empty());
  // With `fail` set, the three operations must still be logged: an error in one does not keep the
  // next from being tried.
  f.shell.add("main")->fail = true;
  f.lifecycle.show_main_window();
  EXPECT_THAT(f.shell.log, ElementsAre("main: unminimize", "main: show", "main: focus"));
}

// The shared fixture is not used because its session double only writes to the log. Here
// `StateOnlySessionEnder` works on the real state, so the cleared fields and the item sent to the
// input channel can be seen.
TEST(PageLoad, PostsEndSharingWhichClearsTheSessionAndEndsInput) {
  auto channel = std::make_shared<InputChannel>();
  FakeShell shell;
  AppState state(InputSender(channel), *Url::parse("https://tandemo.app"));
  state.session.lock([](SessionState& s) {
    s.sharing_name = "Ann";
    s.controller_name = "Bob";
    s.control_active = true;
    s.consent_granted_at = std::chrono::steady_clock::now();
  });
  StateOnlySessionEnder session(state);
  NoPendingUpdate updates;
  AppLifecycle lifecycle(shell, state, session, updates);

  lifecycle.on_main_page_load_started();
  EXPECT_TRUE(state.session.get().control_active);  // only posted so far
  shell.run_posted();

  SessionState after = state.session.get();
  EXPECT_FALSE(after.control_active);
  EXPECT_FALSE(after.sharing_name);
  EXPECT_FALSE(after.controller_name);
  EXPECT_FALSE(after.consent_granted_at);
  std::vector<QueuedInput> items;
  // The wait is zero because the item must already be queued once `run_posted` returns.
  ASSERT_EQ(channel->receive_batch(std::chrono::milliseconds(0), items), InputChannel::Wait::kItem);
  ASSERT_EQ(items.size(), 1u);
  // An item without a value marks the end of input. It must carry the channel's current
  // generation, or a reader that checks with `is_current` would take it for a stale one.
  EXPECT_EQ(items[0].item, std::nullopt);
  EXPECT_TRUE(channel->is_current(items[0].generation));
}

// The base URL has the path `/app` but the window opens `/chat`: the path is replaced, not
// extended. The filter compares origins, so another path on port 3031 passes while the same host
// on port 3032 does not.
TEST(MainWindowOptions, DescribesTheMainWindow) {
  Fixture f;
  Result<WindowOptions> options = main_window_options(
      *Url::parse("http://127.0.0.1:3031/app"), "accounts.google.com", "bridge();", f.lifecycle);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->label, "main");
  EXPECT_EQ(options->content.kind, WindowContent::Kind::kRemoteUrl);
  EXPECT_EQ(options->content.location, "http://127.0.0.1:3031/chat");
  EXPECT_EQ(options->title, "Tandemo");
  EXPECT_EQ(options->width, 1100);
  EXPECT_EQ(options->height, 760);
  EXPECT_EQ(options->min_width, 380);
  EXPECT_EQ(options->min_height, 560);
  EXPECT_THAT(options->top_frame_scripts, ElementsAre("bridge();"));
  ASSERT_TRUE(options->navigation_filter);
  EXPECT_TRUE(options->navigation_filter("http://127.0.0.1:3031/other"));
  EXPECT_FALSE(options->navigation_filter("http://127.0.0.1:3032/chat"));
  ASSERT_TRUE(options->on_close_requested);
  ASSERT_TRUE(options->on_page_load_started);
}

// A `mailto:` URL parses, but it has no hierarchical path that `/chat` could be resolved against,
// so the failure appears here and not when the base URL is read.
TEST(MainWindowOptions, AUrlThatCannotBeABaseFails) {
  Fixture f;
  Result<WindowOptions> options = main_window_options(*Url::parse("mailto:someone@example.com"),
                                                      "accounts.google.com", "", f.lifecycle);
  ASSERT_FALSE(options);
  EXPECT_FALSE(options.error().message.empty());
}

}  // namespace
}  // namespace tandemo_helper
