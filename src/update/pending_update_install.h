#pragma once

// install_pending_update: whoever takes the pending update out of its slot installs it; the
// update-checker thread (after "Restart now") and the quit procedure may both try, and the one
// that comes second finds the slot empty.

#include <atomic>
#include <memory>

#include "base/guarded.h"
#include "platform/program_restart.h"
#include "update/pending_update.h"
#include "update/update_facility.h"
#include "update/update_log.h"

namespace tandemo_helper {

using PendingUpdateSlot = Guarded<std::shared_ptr<PendingUpdate>>;

class PendingUpdateInstall {
 public:
  PendingUpdateInstall(PendingUpdateSlot& pending, UpdateFacility& facility,
                       ProgramRestart& restart, UpdateLogWriter log)
      : pending_(pending), facility_(facility), restart_(restart), log_(std::move(log)) {}

  // True when an update was taken and installed. With `restart` the program is started again
  // in place of this process after a successful install. Any thread.
  bool install_pending_update(bool restart);

 private:
  PendingUpdateSlot& pending_;
  UpdateFacility& facility_;
  ProgramRestart& restart_;
  UpdateLogWriter log_;
  // Set once the quit procedure has asked: an answer to the dialog that comes later does nothing.
  std::atomic<bool> quitting_{false};
};

}  // namespace tandemo_helper
