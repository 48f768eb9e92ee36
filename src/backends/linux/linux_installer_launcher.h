#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/installer_launcher.h"

namespace tandemo_helper {

// The launcher of the platform this program was built for. On Linux it installs Debian packages;
// `dpkg_options` go before the install action (the end-to-end tests point dpkg at a package
// database of their own with "--root=FOLDER").
std::unique_ptr<InstallerLauncher> make_platform_installer_launcher(
    std::vector<std::string> dpkg_options = {});

}  // namespace tandemo_helper
