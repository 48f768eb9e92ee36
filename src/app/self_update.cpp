#include "app/self_update.h"

#include "app/identity.h"
#include "app/updater_defaults.h"
#include "update/update_log.h"

namespace tandemo_helper {

SelfUpdate::SelfUpdate(AppState& state, SelfUpdatePlatform platform, UpdaterInputs inputs,
                       UpdateSchedule schedule, UpdateChecker::Spawn spawn)
    : facility_(std::move(inputs), platform.launcher),
      install_(state.pending_update, facility_, platform.restart,
               [&paths = platform.paths](std::string_view message) { log_update(paths, message); }),
      prompt_([&shell = platform.shell](
                  std::function<void()> task) { return shell.post(std::move(task)); },
              platform.dialogs, identity::kVersion),
      cycle_({facility_, state.pending_update,
              [&state] {
                return state.session.lock(
                    [](const SessionState& session) { return session.control_active; });
              },
              prompt_, install_,
              [&paths = platform.paths](std::string_view message) { log_update(paths, message); }}),
      checker_([this] { cycle_.run(); }, schedule, {}, std::move(spawn)) {}

Result<void> SelfUpdate::start_checker() {
  return checker_.start();
}

bool SelfUpdate::install_pending_update() {
  return install_.install_pending_update(false);
}

UpdaterInputs program_updater_inputs(int argc, char** argv, const AppPaths& paths) {
  UpdaterInputs inputs;
  // The section is compiled in and always reads; were it ever broken, the empty settings make
  // every update check fail with its own message in the update log.
  if (auto settings = default_updater_settings())
    inputs.settings = std::move(*settings);
  inputs.current_version = identity::kVersion;
  inputs.app_name = identity::kProductName;
  for (int i = 0; i < argc; ++i)
    inputs.args.emplace_back(argv[i]);
  inputs.executable = paths.executable().value_or(std::filesystem::path());
  inputs.identity = this_build_identity();
  return inputs;
}

}  // namespace tandemo_helper
