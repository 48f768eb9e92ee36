#pragma once

// The updater settings and identity of this build: read from the host configuration's "updater"
// section (its one source), and the installer type recorded when the program was built.

#include "update/updater_settings.h"

namespace tandemo_helper {

// The settings of the host configuration's "updater" section, with the program's own User-Agent.
Result<UpdaterSettings> default_updater_settings();

// The target and architecture this executable was compiled for and its recorded installer type.
BuildIdentity this_build_identity();

// "tandemo-helper-updater/<version>"
std::string updater_user_agent();

}  // namespace tandemo_helper
