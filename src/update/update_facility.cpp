#include "update/update_facility.h"

#include <utility>

namespace tandemo_helper {
namespace {

class UpdaterSession final : public UpdateSession {
 public:
  explicit UpdaterSession(Updater updater) : updater_(std::move(updater)) {}

  Result<std::optional<UpdateDescription>> check() override { return updater_.check(); }
  Result<VerifiedInstaller> download(const UpdateDescription& update) override {
    return updater_.download(update);
  }

 private:
  Updater updater_;
};

}  // namespace

Result<std::unique_ptr<UpdateSession>> ServerUpdateFacility::open_session() {
  auto updater = Updater::build(inputs_);
  if (!updater)
    return updater.error();
  return std::unique_ptr<UpdateSession>(std::make_unique<UpdaterSession>(std::move(*updater)));
}

Result<void> ServerUpdateFacility::install(const PendingUpdate& update) {
  auto updater = Updater::build(inputs_);
  if (!updater)
    return updater.error();
  return updater->install(update.update, update.installer, launcher_, {});
}

}  // namespace tandemo_helper
