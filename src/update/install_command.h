#pragma once

// The command line that starts a downloaded installer: NSIS or MSI, in the configured install
// mode, always asking the installer to start the program again afterwards; or the package
// manager's install of a Debian package (the program restarts itself after that).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_launcher.h"
#include "update/installer_format.h"
#include "update/updater_settings.h"

namespace tandemo_helper {

struct InstallCommandInputs {
  InstallerKind kind = InstallerKind::kNsis;
  std::string installer_path;
  InstallMode mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;  // configured extra arguments
  std::vector<std::string> forwarded_args;  // this process's arguments except the first
  std::optional<std::string> system_root;   // the SYSTEMROOT variable, when set
};

InstallCommand build_install_command(const InstallCommandInputs& inputs);

}  // namespace tandemo_helper
