#include "update/pending_update_install.h"

namespace tandemo_helper {

bool PendingUpdateInstall::install_pending_update(bool restart) {
  if (!restart)
    quitting_ = true;
  else if (quitting_)
    return false;

  std::shared_ptr<PendingUpdate> update = pending_.take();
  if (!update)
    return false;

  // A failed install is not put back: the next cycle checks and downloads from scratch.
  if (auto installed = facility_.install(*update); !installed) {
    log_("install failed: " + installed.error().message);
    return false;
  }
  log_("installed");
  update.reset();
  if (restart) {
    // Returns only when the program could not be started again; the new version then runs from
    // the next start on.
    (void)restart_.restart();
  }
  return true;
}

}  // namespace tandemo_helper
