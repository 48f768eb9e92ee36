#pragma once

// The update that waits to be installed: found by a check, downloaded and verified. It lives
// only in memory, in AppState's pending_update slot.

#include "update/updater.h"
#include "update/verified_installer.h"

namespace tandemo_helper {

struct PendingUpdate {
  UpdateDescription update;
  VerifiedInstaller installer;
};

}  // namespace tandemo_helper
