#include "update/update_checker.h"

#include <system_error>
#include <utility>

namespace tandemo_helper {

UpdateChecker::UpdateChecker(std::function<void()> cycle, UpdateSchedule schedule, Sleep sleep,
                             Spawn spawn)
    : cycle_(std::move(cycle)),
      schedule_(schedule),
      sleep_(std::move(sleep)),
      spawn_(std::move(spawn)) {
  if (!sleep_)
    sleep_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  if (!spawn_)
    spawn_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

UpdateChecker::~UpdateChecker() {
  if (thread_.joinable())
    thread_.detach();
}

Result<void> UpdateChecker::start() {
  // Start-up runs inside the toolkit's C callbacks, which no exception may cross: the failure
  // goes back as an error and ends start-up like the other fatal ones.
  try {
    thread_ = spawn_([this] { run([] { return true; }); });
  } catch (const std::system_error& error) {
    return make_error("failed to spawn thread: " + error.code().message());
  }
  return {};
}

void UpdateChecker::run(const std::function<bool()>& keep_going) {
  // The first wait keeps start-up itself free of update traffic; the next cycle starts an
  // interval after this one ended, however long the question stayed open.
  while (keep_going()) {
    sleep_(schedule_.first_delay);
    cycle_();
    if (!keep_going())
      return;
    sleep_(schedule_.interval);
  }
}

}  // namespace tandemo_helper
