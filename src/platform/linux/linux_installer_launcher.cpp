// No Linux package format is produced for the helper yet, and the installers the update server
// offers are Windows programs, so installing an update on Linux ends in a clear error.

#include <string>

#include "platform/linux/linux_installer_launcher.h"

namespace tandemo_helper {
namespace {

class LinuxInstallerLauncher final : public InstallerLauncher {
 public:
  Result<void> can_launch(InstallerKind kind) const override {
    return make_error(std::string("cannot install a ") + installer_kind_name(kind) +
                      " installer on Linux: no Linux installer format is supported yet");
  }
  Result<void> launch(const InstallCommand& /*command*/) override {
    return make_error(
        "cannot start an installer on Linux: no Linux installer format is supported yet");
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_platform_installer_launcher() {
  return std::make_unique<LinuxInstallerLauncher>();
}

}  // namespace tandemo_helper
