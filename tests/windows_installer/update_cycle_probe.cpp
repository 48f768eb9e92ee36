// One update cycle of the program's own updater on Windows, with the test's update server and
// key in place of the built-in ones (as the test build's hooks set them): check, download,
// verify, then "Restart now", which starts the installer through the Windows shell and ends this
// process with status 0. Each update-log line goes to standard output; a cycle that comes back
// ends with status 1.
//
// Environment: TANDEMO_TEST_UPDATE_ENDPOINT (the manifest's URL, plain http on the loopback),
// TANDEMO_TEST_UPDATE_PUBKEY (base64 of the minisign public-key file) and
// TANDEMO_TEST_CURRENT_VERSION (the version this process claims to be).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/identity.h"
#include "app/self_update.h"
#include "backends/windows/known_folder_paths.h"
#include "backends/windows/windows_installer_launcher.h"
#include "update/update_cycle.h"

namespace tandemo_helper {
namespace {

std::string required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set\n", name);
    std::exit(2);
  }
  return value;
}

void say(std::string_view line) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

class AnswerRestartNow final : public UpdatePrompt {
 public:
  bool ask_restart(const std::string& version) override {
    say("update ready: " + version);
    return true;
  }
};

// Never reached where the installer ends the process once it has started.
class NoRestart final : public ProgramRestart {
 public:
  Error restart() override { return make_error("no restart in the probe"); }
};

int run(int argc, char** argv) {
  const KnownFolderPaths paths(identity::kAppIdentifier);
  UpdaterInputs inputs = program_updater_inputs(argc, argv, paths);
  inputs.identity.installer_type = "nsis";
  inputs.settings.endpoints = {required("TANDEMO_TEST_UPDATE_ENDPOINT")};
  inputs.settings.pubkey = required("TANDEMO_TEST_UPDATE_PUBKEY");
  inputs.settings.dangerous_insecure_transport_protocol = true;
  inputs.current_version = required("TANDEMO_TEST_CURRENT_VERSION");

  std::unique_ptr<InstallerLauncher> launcher = make_platform_installer_launcher();
  ServerUpdateFacility facility(std::move(inputs), *launcher);
  PendingUpdateSlot pending;
  NoRestart restart;
  PendingUpdateInstall install(pending, facility, restart, say);
  AnswerRestartNow prompt;
  UpdateCycle cycle({facility, pending, [] { return false; }, prompt, install, say});
  cycle.run();
  say("the cycle ended without starting an installer");
  return 1;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  return tandemo_helper::run(argc, argv);
}
