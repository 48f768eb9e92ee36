#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/installer_launcher.h"

namespace tandemo_helper {

// The launcher of the platform this program was built for. On Linux it installs Debian packages;
// `dpkg_options` go before the install action (the end-to-end tests point dpkg at a package
// database of their own with "--root=FOLDER"). `elevate`: the program that runs dpkg with the
// administrator's rights in place of pkexec (a test's stand-in); empty for pkexec, which is left
// out when the program already runs as root.
std::unique_ptr<InstallerLauncher> make_platform_installer_launcher(
    std::vector<std::string> dpkg_options = {}, std::string elevate = {});

}  // namespace tandemo_helper
