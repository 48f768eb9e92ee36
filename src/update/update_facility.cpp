/*
 * Puts Updater behind the interface the update cycle uses. A session keeps one updater for its
 * check and download, while install builds another from the same inputs, so a pending update
 * outlives its session.
 */
#include "update/update_facility.h"

#include <utility>

namespace tandemo_helper {
namespace {

class UpdaterSession final : public UpdateSession {
 public:
  UpdaterSession(Updater updater, const InstallerLauncher& launcher)
      : updater_(std::move(updater)), launcher_(launcher) {}

  Result<std::optional<UpdateDescription>> check() override { return updater_.check(); }
  Result<VerifiedInstaller> download(const UpdateDescription& update) override {
    auto installer = updater_.download(update);
    if (!installer)
      return installer;
    // Failing here makes the whole download fail, so the cycle does not store an update this
    // launcher cannot start.
    if (auto installable = updater_.check_installable(*installer, launcher_); !installable)
      return installable.error();
    return installer;
  }

 private:
  Updater updater_;
  // Borrowed from the facility, so it must outlive the session.
  const InstallerLauncher& launcher_;
};

}  // namespace

Result<std::unique_ptr<UpdateSession>> ServerUpdateFacility::open_session() {
  auto updater = Updater::build(inputs_);
  if (!updater)
    return updater.error();
  return std::unique_ptr<UpdateSession>(
      std::make_unique<UpdaterSession>(std::move(*updater), launcher_));
}

Result<void> ServerUpdateFacility::install(const PendingUpdate& update) {
  auto updater = Updater::build(inputs_);
  if (!updater)
    return updater.error();
  return updater->install(update.update, update.installer, launcher_, {});
}

}  // namespace tandemo_helper
