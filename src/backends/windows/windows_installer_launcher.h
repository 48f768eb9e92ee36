#pragma once

#include <memory>

#include "update/installer_launcher.h"

namespace tandemo_helper {

// The launcher of the platform this program was built for.
std::unique_ptr<InstallerLauncher> make_platform_installer_launcher();

}  // namespace tandemo_helper
