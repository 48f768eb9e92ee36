#pragma once

// update_cycle: one pass of the self-update. Check for a newer release, download and verify its
// installer, keep it in memory as the pending update, and ask the local user whether to restart
// now. A pending update skips the network and goes straight to the question; an active remote
// control session postpones the question to the next cycle. Every outcome that matters is one
// line in the update log.

#include <functional>

#include "update/pending_update_install.h"
#include "update/update_facility.h"
#include "update/update_log.h"
#include "update/update_ready_prompt.h"

namespace tandemo_helper {

class UpdateCycle {
 public:
  struct Parts {
    UpdateFacility& facility;
    PendingUpdateSlot& pending;
    // Reads the session's control_active flag.
    std::function<bool()> control_active;
    UpdatePrompt& prompt;
    PendingUpdateInstall& installer;
    UpdateLogWriter log;
  };

  explicit UpdateCycle(Parts parts) : parts_(std::move(parts)) {}

  // Runs one cycle to its end, including the time the question stays open. Update-checker
  // thread only, so cycles never overlap.
  void run();

 private:
  // The version of a new release that is now pending, or nullopt when the cycle ended.
  std::optional<std::string> fetch();

  Parts parts_;
};

}  // namespace tandemo_helper
