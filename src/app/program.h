#pragma once

// The program object: builds the features in startup order on a desktop platform, owns the
// threads it starts, and runs the event loop.
//
// Threads it owns, and how each ends when the event loop has ended:
//   - "remote-input": its channel is closed and the thread joined (it has released what it held
//     when control ended);
//   - the task runtime's workers: abandoned with the process, so a pending consent wait never
//     delays quitting;
//   - the update checker: abandoned with the process, so a download or an open update question
//     never delays quitting.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "app/desktop_integration.h"
#include "app/host_config.h"
#include "app/self_update.h"
#include "app/session_surroundings.h"
#include "base/task_runtime.h"
#include "bridge/command_handler.h"
#include "desktop/close_to_tray.h"
#include "input/input_channel.h"
#include "platform/desktop_platform.h"
#include "platform/global_shortcut.h"
#include "session/consent_prompt.h"
#include "session/session_lifecycle.h"
#include "signin/secure_random.h"
#include "url/url.h"

namespace tandemo_helper {

// Adjustments that only the end-to-end test build makes.
struct StartupHooks {
  std::function<void(WindowOptions&)> adjust_main_window;
  std::function<void()> after_setup;
  // The test's update server and trust, and shorter update-checker waits.
  std::function<void(UpdaterInputs&, UpdateSchedule&)> adjust_updates;
  // Starts the update-checker thread in place of std::thread.
  UpdateChecker::Spawn spawn_update_checker;
  // Builds the host configuration in place of the built-in one (on the 8 MiB thread).
  std::function<HostConfig()> build_host_config;
  // The shell through which the consent prompt and the indicators make their windows; the
  // desktop's own when null.
  WindowShell* session_shell = nullptr;
  // How long the consent prompt waits for an answer.
  std::chrono::milliseconds consent_answer_time = kConsentAnswerTime;
};

class Program {
 public:
  // `installer_type`: what the packaging step recorded for this executable ("deb" for the Debian
  // package's), when it differs from the build's setting; `system_release`: the release of the
  // running system whose package updates must be (BuildIdentity::system_release).
  Program(DesktopPlatform& platform, Url base_url, StartupHooks hooks = {},
          std::optional<std::string> installer_type = std::nullopt,
          std::string system_release = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Startup from the input thread on, then the event loop. Fails with the fatal message startup
  // must end with ("input thread", "unable to create thread with 8MiB stack",
  // "error while running Tandemo: ...").
  Result<int> run(int argc, char** argv);

 private:
  Result<void> setup();
  void stop_threads();

  DesktopPlatform& platform_;
  const Url base_url_;
  StartupHooks hooks_;
  const std::optional<std::string> installer_type_;
  const std::string system_release_;

  std::shared_ptr<InputChannel> input_channel_;
  std::thread input_thread_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<TaskRuntime> runtime_;
  std::unique_ptr<CloseToTrayPreference> close_to_tray_;
  std::unique_ptr<CommandHandler> handler_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<ConsentPrompt> consent_;
  std::unique_ptr<SessionLifecycle> sessions_;
  std::unique_ptr<SelfUpdate> updates_;
  std::unique_ptr<AppLifecycle> lifecycle_;
  SodiumRandom random_;
  std::unique_ptr<DesktopIntegration> desktop_;
  std::optional<HostConfig> config_;
};

}  // namespace tandemo_helper
