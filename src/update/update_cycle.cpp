#include "update/update_cycle.h"

#include <memory>
#include <utility>

namespace tandemo_helper {

void UpdateCycle::run() {
  std::optional<std::string> version = parts_.pending.lock(
      [](const std::shared_ptr<PendingUpdate>& pending) -> std::optional<std::string> {
        if (pending)
          return pending->update.version;
        return std::nullopt;
      });
  // An update already waiting is asked about again without any network traffic or log line.
  if (!version)
    version = fetch();
  if (!version)
    return;

  // The question would cover the screen a remote peer is controlling: ask next cycle instead.
  if (parts_.control_active())
    return;
  if (parts_.prompt.ask_restart(*version))
    parts_.installer.install_pending_update(true);
}

std::optional<std::string> UpdateCycle::fetch() {
  auto session = parts_.facility.open_session();
  if (!session) {
    parts_.log("updater unavailable: " + session.error().message);
    return std::nullopt;
  }
  auto checked = (*session)->check();
  if (!checked) {
    parts_.log("check failed: " + checked.error().message);
    return std::nullopt;
  }
  if (!*checked) {
    parts_.log("up to date");
    return std::nullopt;
  }
  UpdateDescription& update = **checked;
  parts_.log("update available: " + update.version + "; downloading");

  auto installer = (*session)->download(update);
  if (!installer) {
    parts_.log("download failed: " + installer.error().message);
    return std::nullopt;
  }
  parts_.log("downloaded; ready to install");

  std::string version = update.version;
  auto pending =
      std::make_shared<PendingUpdate>(PendingUpdate{std::move(update), std::move(*installer)});
  parts_.pending.set(std::move(pending));
  return version;
}

}  // namespace tandemo_helper
