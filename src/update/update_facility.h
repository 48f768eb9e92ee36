#pragma once

// The updater facility as the update cycle sees it: a fresh check-and-download session for each
// cycle, and the install step for an update that is pending. The program's own implementation
// sits on Updater; tests put in-memory doubles in its place.

#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/installer_launcher.h"
#include "update/pending_update.h"
#include "update/updater.h"

namespace tandemo_helper {

class UpdateSession {
 public:
  virtual ~UpdateSession() = default;
  // nullopt: no newer release.
  virtual Result<std::optional<UpdateDescription>> check() = 0;
  // The installer bytes, already verified against the release's signature and recognised as an
  // installer this platform can start.
  virtual Result<VerifiedInstaller> download(const UpdateDescription& update) = 0;
};

class UpdateFacility {
 public:
  virtual ~UpdateFacility() = default;
  // Built from the settings for one cycle and released at its end.
  virtual Result<std::unique_ptr<UpdateSession>> open_session() = 0;
  // Where the platform's installer ends the process on success (Windows), this does not return.
  virtual Result<void> install(const PendingUpdate& update) = 0;
};

// The facility of the program, on the update server: every session and install builds its updater
// from `inputs`.
class ServerUpdateFacility final : public UpdateFacility {
 public:
  ServerUpdateFacility(UpdaterInputs inputs, InstallerLauncher& launcher)
      : inputs_(std::move(inputs)), launcher_(launcher) {}

  Result<std::unique_ptr<UpdateSession>> open_session() override;
  Result<void> install(const PendingUpdate& update) override;

 private:
  const UpdaterInputs inputs_;
  InstallerLauncher& launcher_;
};

}  // namespace tandemo_helper
