// The update cycle's outcomes and log lines, the take-once rule of install_pending_update, and
// the update-ready question, against in-memory doubles of the updater facility, the dialog and
// the restart.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "update/pending_update_install.h"
#include "update/update_checker.h"
#include "update/update_cycle.h"
#include "update/update_facility.h"
#include "update/update_ready_prompt.h"
#include "update_fixtures.h"

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// Installer bytes signed at test time: a verified installer can only come from verification.
class SignedInstaller {
 public:
  static VerifiedInstaller make(const std::string& version) {
    static SignedInstaller* fixture = new SignedInstaller();
    return fixture->sign(version);
  }

 private:
  SignedInstaller() : key_(dir_.path(), "cycle") {}
  VerifiedInstaller sign(const std::string& version) {
    const auto file = dir_ / ("installer-" + version);
    test::write_file(file, "!<arch>\ndebian-binary   release " + version);
    const std::string signature = key_.sign(file, "version:" + version);
    auto verified = verify_installer(test::to_bytes(test::read_file(file)),
                                     VerificationRules{key_.pubkey_setting(), signature, version});
    EXPECT_TRUE(verified) << verified.error().message;
    return std::move(*verified);
  }

  test::TempDir dir_;
  test::MinisignKey key_;
};

UpdateDescription release(const std::string& version) {
  UpdateDescription update;
  update.version = version;
  update.download_url = "https://updates.test/tandemo-" + version + ".deb";
  update.current_version = "1.4.15";
  update.app_name = "Tandemo";
  return update;
}

// What the facility answers, and what it was asked.
struct FakeFacility final : UpdateFacility {
  struct Session final : UpdateSession {
    explicit Session(FakeFacility& facility) : owner(facility) {}
    Result<std::optional<UpdateDescription>> check() override {
      ++owner.checks;
      return owner.check_result;
    }
    Result<VerifiedInstaller> download(const UpdateDescription& update) override {
      ++owner.downloads;
      if (owner.download_error)
        return make_error(*owner.download_error);
      return SignedInstaller::make(update.version);
    }
    FakeFacility& owner;
  };

  Result<std::unique_ptr<UpdateSession>> open_session() override {
    ++sessions;
    if (build_error)
      return make_error(*build_error);
    return std::unique_ptr<UpdateSession>(std::make_unique<Session>(*this));
  }
  Result<void> install(const PendingUpdate& update) override {
    ++installs;
    installed_versions.push_back(update.update.version);
    if (install_error)
      return make_error(*install_error);
    return {};
  }

  std::optional<std::string> build_error;
  Result<std::optional<UpdateDescription>> check_result = std::optional<UpdateDescription>();
  std::optional<std::string> download_error;
  std::optional<std::string> install_error;
  std::atomic<int> sessions{0};
  int checks = 0;
  int downloads = 0;
  std::atomic<int> installs{0};
  std::vector<std::string> installed_versions;
};

struct FakePrompt final : UpdatePrompt {
  bool ask_restart(const std::string& version) override {
    asked.push_back(version);
    return answer;
  }
  bool answer = false;
  std::vector<std::string> asked;
};

struct FakeRestart final : ProgramRestart {
  Error restart() override {
    ++restarts;
    return make_error("restart is not possible in a test");
  }
  std::atomic<int> restarts{0};
};

struct LogLines {
  void operator()(std::string_view message) {
    std::lock_guard lock(mutex);
    lines.emplace_back(message);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

struct CycleRig {
  CycleRig()
      : install(pending, facility, restart, [this](std::string_view m) { log(m); }),
        cycle({facility, pending, [this] { return control_active; }, prompt, install,
               [this](std::string_view m) { log(m); }}) {}

  FakeFacility facility;
  FakePrompt prompt;
  FakeRestart restart;
  LogLines log;
  PendingUpdateSlot pending;
  bool control_active = false;
  PendingUpdateInstall install;
  UpdateCycle cycle;
};

struct CycleCase {
  const char* name = "";
  // Set-up.
  std::optional<std::string> already_pending = std::nullopt;
  std::optional<std::string> build_error = std::nullopt;
  std::optional<std::string> found = std::nullopt;  // the newer version the check reports
  std::optional<std::string> check_error = std::nullopt;
  std::optional<std::string> download_error = std::nullopt;
  bool control_active = false;
  bool answer = false;
  std::optional<std::string> install_error = std::nullopt;
  // Outcome.
  std::vector<std::string> log = {};
  int network_sessions = 0;
  std::vector<std::string> asked = {};
  int installs = 0;
  int restarts = 0;
  std::optional<std::string> pending_after = std::nullopt;
};

class UpdateCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(UpdateCycleTest, EndsAsExpected) {
  const CycleCase& c = GetParam();
  CycleRig rig;
  if (c.already_pending) {
    rig.pending.set(std::make_shared<PendingUpdate>(
        PendingUpdate{release(*c.already_pending), SignedInstaller::make(*c.already_pending)}));
  }
  rig.facility.build_error = c.build_error;
  if (c.check_error)
    rig.facility.check_result = make_error(*c.check_error);
  else if (c.found)
    rig.facility.check_result = std::optional<UpdateDescription>(release(*c.found));
  rig.facility.download_error = c.download_error;
  rig.facility.install_error = c.install_error;
  rig.control_active = c.control_active;
  rig.prompt.answer = c.answer;

  rig.cycle.run();

  EXPECT_EQ(rig.log.all(), c.log);
  EXPECT_EQ(rig.facility.sessions, c.network_sessions);
  EXPECT_EQ(rig.prompt.asked, c.asked);
  EXPECT_EQ(rig.facility.installs, c.installs);
  EXPECT_EQ(rig.restart.restarts, c.restarts);
  const auto pending = rig.pending.get();
  EXPECT_EQ(pending ? std::optional<std::string>(pending->update.version) : std::nullopt,
            c.pending_after);
}

const std::string kAvailable = "update available: 1.4.16; downloading";
const std::string kDownloaded = "downloaded; ready to install";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateCycleTest,
    ::testing::Values(
        CycleCase{.name = "up_to_date",
                  .log = {"up to date"},
                  .network_sessions = 1,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0,
                  .pending_after = std::nullopt},
        CycleCase{.name = "updater_unavailable",
                  .build_error = "Updater does not have any endpoints set.",
                  .log = {"updater unavailable: Updater does not have any endpoints set."},
                  .network_sessions = 1,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0},
        CycleCase{.name = "check_failed",
                  .check_error = "Could not fetch a valid release JSON from the remote",
                  .log = {"check failed: Could not fetch a valid release JSON from the remote"},
                  .network_sessions = 1,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0},
        CycleCase{.name = "download_failed",
                  .found = "1.4.16",
                  .download_error = "The signature verification failed",
                  .log = {kAvailable, "download failed: The signature verification failed"},
                  .network_sessions = 1,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0},
        CycleCase{.name = "found_and_declined",
                  .found = "1.4.16",
                  .answer = false,
                  .log = {kAvailable, kDownloaded},
                  .network_sessions = 1,
                  .asked = {"1.4.16"},
                  .installs = 0,
                  .restarts = 0,
                  .pending_after = "1.4.16"},
        CycleCase{.name = "found_and_accepted",
                  .found = "1.4.16",
                  .answer = true,
                  .log = {kAvailable, kDownloaded, "installed"},
                  .network_sessions = 1,
                  .asked = {"1.4.16"},
                  .installs = 1,
                  .restarts = 1},
        CycleCase{.name = "found_accepted_install_failed",
                  .found = "1.4.16",
                  .answer = true,
                  .install_error = "/usr/bin/dpkg exited with status 1: broken package",
                  .log = {kAvailable, kDownloaded,
                          "install failed: /usr/bin/dpkg exited with status 1: broken package"},
                  .network_sessions = 1,
                  .asked = {"1.4.16"},
                  .installs = 1,
                  .restarts = 0},
        CycleCase{.name = "pending_asked_again_without_network",
                  .already_pending = "1.4.16",
                  .found = "1.4.17",
                  .answer = false,
                  .log = {},
                  .network_sessions = 0,
                  .asked = {"1.4.16"},
                  .installs = 0,
                  .restarts = 0,
                  .pending_after = "1.4.16"},
        CycleCase{.name = "pending_accepted_without_network",
                  .already_pending = "1.4.16",
                  .answer = true,
                  .log = {"installed"},
                  .network_sessions = 0,
                  .asked = {"1.4.16"},
                  .installs = 1,
                  .restarts = 1},
        CycleCase{.name = "session_active_at_download",
                  .found = "1.4.16",
                  .control_active = true,
                  .answer = true,
                  .log = {kAvailable, kDownloaded},
                  .network_sessions = 1,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0,
                  .pending_after = "1.4.16"},
        CycleCase{.name = "pending_while_session_active",
                  .already_pending = "1.4.16",
                  .control_active = true,
                  .answer = true,
                  .log = {},
                  .network_sessions = 0,
                  .asked = {},
                  .installs = 0,
                  .restarts = 0,
                  .pending_after = "1.4.16"}),
    [](const ::testing::TestParamInfo<CycleCase>& param) { return std::string(param.param.name); });

TEST(UpdateCycleSequence, LaterThenNextCycleAsksAgainThenSessionEndsAndAccepts) {
  CycleRig rig;
  rig.facility.check_result = std::optional<UpdateDescription>(release("1.4.16"));
  rig.control_active = true;
  rig.cycle.run();  // downloaded during a session: no question
  rig.control_active = false;
  rig.cycle.run();  // asked, "Later"
  rig.prompt.answer = true;
  rig.cycle.run();  // asked again, "Restart now"
  EXPECT_EQ(rig.facility.sessions, 1);
  EXPECT_EQ(rig.facility.downloads, 1);
  EXPECT_EQ(rig.prompt.asked, (std::vector<std::string>{"1.4.16", "1.4.16"}));
  EXPECT_EQ(rig.log.all(), (std::vector<std::string>{kAvailable, kDownloaded, "installed"}));
  EXPECT_EQ(rig.restart.restarts, 1);
}

TEST(UpdateCycleSequence, FailedInstallIsDiscardedAndTheNextCycleDownloadsAgain) {
  CycleRig rig;
  rig.facility.check_result = std::optional<UpdateDescription>(release("1.4.16"));
  rig.facility.install_error = "dpkg exited with status 2";
  rig.prompt.answer = true;
  rig.cycle.run();
  EXPECT_EQ(rig.pending.get(), nullptr);
  rig.facility.install_error.reset();
  rig.cycle.run();
  EXPECT_EQ(rig.facility.downloads, 2);
  EXPECT_EQ(rig.log.all(), (std::vector<std::string>{kAvailable, kDownloaded,
                                                     "install failed: dpkg exited with status 2",
                                                     kAvailable, kDownloaded, "installed"}));
}

TEST(PendingUpdateInstall, EmptySlotInstallsNothingAndLogsNothing) {
  CycleRig rig;
  EXPECT_FALSE(rig.install.install_pending_update(false));
  EXPECT_FALSE(rig.install.install_pending_update(true));
  EXPECT_EQ(rig.facility.installs, 0);
  EXPECT_TRUE(rig.log.all().empty());
}

TEST(PendingUpdateInstall, AtQuitInstallsWithoutRestart) {
  CycleRig rig;
  rig.pending.set(std::make_shared<PendingUpdate>(
      PendingUpdate{release("1.4.16"), SignedInstaller::make("1.4.16")}));
  EXPECT_TRUE(rig.install.install_pending_update(false));
  EXPECT_EQ(rig.facility.installed_versions, std::vector<std::string>{"1.4.16"});
  EXPECT_EQ(rig.restart.restarts, 0);
  EXPECT_EQ(rig.log.all(), std::vector<std::string>{"installed"});
}

TEST(PendingUpdateInstall, AnswerAfterAFailedInstallAtQuitDoesNothing) {
  CycleRig rig;
  rig.pending.set(std::make_shared<PendingUpdate>(
      PendingUpdate{release("1.4.16"), SignedInstaller::make("1.4.16")}));
  rig.facility.install_error = "pkexec exited with status 126";
  EXPECT_FALSE(rig.install.install_pending_update(false));
  // A newer update stored by a cycle still running is not installed by a late "Restart now".
  rig.pending.set(std::make_shared<PendingUpdate>(
      PendingUpdate{release("1.4.17"), SignedInstaller::make("1.4.17")}));
  EXPECT_FALSE(rig.install.install_pending_update(true));
  EXPECT_EQ(rig.facility.installs, 1);
  EXPECT_EQ(rig.restart.restarts, 0);
  EXPECT_EQ(rig.log.all(),
            std::vector<std::string>{"install failed: pkexec exited with status 126"});
}

TEST(PendingUpdateInstall, CycleAndQuitRacingInstallExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    CycleRig rig;
    rig.pending.set(std::make_shared<PendingUpdate>(
        PendingUpdate{release("1.4.16"), SignedInstaller::make("1.4.16")}));
    std::atomic<bool> go{false};
    bool from_cycle = false;
    bool from_quit = false;
    std::thread cycle([&] {
      while (!go) {
      }
      from_cycle = rig.install.install_pending_update(true);
    });
    std::thread quit([&] {
      while (!go) {
      }
      from_quit = rig.install.install_pending_update(false);
    });
    go = true;
    cycle.join();
    quit.join();
    ASSERT_EQ(rig.facility.installs, 1) << "round " << round;
    ASSERT_NE(from_cycle, from_quit) << "round " << round;
    ASSERT_EQ(rig.restart.restarts, from_cycle ? 1 : 0);
    ASSERT_EQ(rig.log.all(), std::vector<std::string>{"installed"});
  }
}

TEST(UpdateChecker, FirstCycleAfterTwentySecondsThenAnHourAfterEachCycle) {
  std::vector<std::string> events;
  int cycles = 0;
  UpdateChecker checker([&] { events.push_back("cycle " + std::to_string(++cycles)); }, {},
                        [&](std::chrono::milliseconds d) {
                          events.push_back("sleep " + std::to_string(d.count() / 1000) + " s");
                        });
  checker.run([&] { return cycles < 3; });
  EXPECT_EQ(events, (std::vector<std::string>{"sleep 20 s", "cycle 1", "sleep 3600 s", "sleep 20 s",
                                              "cycle 2", "sleep 3600 s", "sleep 20 s", "cycle 3"}));
}

TEST(UpdateChecker, AThreadThatCannotStartIsAnErrorNotAnException) {
  bool ran = false;
  UpdateChecker checker(
      [&] { ran = true; }, {}, {},
      [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
  Result<void> started = checker.start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "failed to spawn thread: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

// The dialog facility as a test drives it: the UI thread is a queue the test runs.
struct QueueShell {
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (!accept)
      return false;
    tasks.push_back(std::move(task));
    ready.notify_all();
    return true;
  }
  void run_one() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !tasks.empty(); });
    auto task = std::move(tasks.front());
    tasks.pop_front();
    lock.unlock();
    task();
  }
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  bool accept = true;
};

struct FakeDialogs final : MessageDialogs {
  void show(const MessageDialogRequest& request, Answer answer) override {
    shown.push_back(request);
    if (reply)
      answer(*reply);
    // Without a reply the box goes away unanswered and the callback is dropped.
  }
  std::optional<bool> reply;
  std::vector<MessageDialogRequest> shown;
};

struct PromptCase {
  const char* name;
  bool post_accepted;
  std::optional<bool> reply;
  bool expected;
};

class UpdateReadyPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(UpdateReadyPromptTest, AnswerReachesTheWaitingThread) {
  const PromptCase& c = GetParam();
  QueueShell ui;
  ui.accept = c.post_accepted;
  FakeDialogs dialogs;
  dialogs.reply = c.reply;
  DialogUpdatePrompt prompt([&](std::function<void()> task) { return ui.post(std::move(task)); },
                            dialogs, "1.4.15");
  std::optional<bool> answer;
  std::thread checker([&] { answer = prompt.ask_restart("1.4.16"); });
  if (c.post_accepted)
    ui.run_one();
  checker.join();
  EXPECT_EQ(answer, c.expected);
  ASSERT_EQ(dialogs.shown.size(), c.post_accepted ? 1u : 0u);
  if (c.post_accepted) {
    const MessageDialogRequest& shown = dialogs.shown.front();
    EXPECT_EQ(shown.title, "Update ready");
    EXPECT_EQ(shown.text,
              "Tandemo 1.4.16 is downloaded and ready (you have 1.4.15).\n\nRestart now to "
              "finish? If you choose Later, it installs when you close Tandemo.");
    EXPECT_EQ(shown.affirmative_button, "Restart now");
    EXPECT_EQ(shown.negative_button, "Later");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateReadyPromptTest,
    ::testing::Values(PromptCase{"restart_now", true, true, true},
                      PromptCase{"later", true, false, false},
                      PromptCase{"closed_without_answer", true, std::nullopt, false},
                      PromptCase{"ui_thread_refuses_the_task", false, std::nullopt, false}),
    [](const ::testing::TestParamInfo<PromptCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace tandemo_helper
