#pragma once

// The program's self-update assembled from its parts: the updater built from this build's
// settings, the pending-update slot of AppState, the update-ready question and the update log.
// It owns the update-checker thread, which the setup hook starts and which is abandoned when the
// process ends, and it is what the quit procedure asks to install a pending update.

#include <memory>

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "platform/installer_launcher.h"
#include "platform/message_dialog.h"
#include "platform/paths.h"
#include "platform/program_restart.h"
#include "platform/window_shell.h"
#include "update/pending_update_install.h"
#include "update/update_checker.h"
#include "update/update_cycle.h"
#include "update/update_facility.h"
#include "update/update_ready_prompt.h"

namespace tandemo_helper {

struct SelfUpdatePlatform {
  WindowShell& shell;
  MessageDialogs& dialogs;
  ProgramRestart& restart;
  InstallerLauncher& launcher;
  const AppPaths& paths;
};

class SelfUpdate final : public InstallOnQuit {
 public:
  SelfUpdate(AppState& state, SelfUpdatePlatform platform, UpdaterInputs inputs,
             UpdateSchedule schedule = {}, UpdateChecker::Spawn spawn = {});

  // Setup step 2: the thread's first cycle starts after the schedule's first delay. Fails when
  // the thread cannot be started.
  Result<void> start_checker();

  // The quit procedure's install: without a restart. True when an update was installed.
  bool install_pending_update() override;

 private:
  ServerUpdateFacility facility_;
  PendingUpdateInstall install_;
  DialogUpdatePrompt prompt_;
  UpdateCycle cycle_;
  UpdateChecker checker_;
};

// The updater inputs of this build: its settings, version, name, identity, command line and the
// executable the platform says is running.
UpdaterInputs program_updater_inputs(int argc, char** argv, const AppPaths& paths);

}  // namespace tandemo_helper
