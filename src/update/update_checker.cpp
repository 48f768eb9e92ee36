#include "update/update_checker.h"

#include <utility>

namespace tandemo_helper {

UpdateChecker::UpdateChecker(std::function<void()> cycle, UpdateSchedule schedule, Sleep sleep)
    : cycle_(std::move(cycle)), schedule_(schedule), sleep_(std::move(sleep)) {
  if (!sleep_)
    sleep_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
}

UpdateChecker::~UpdateChecker() {
  if (thread_.joinable())
    thread_.detach();
}

void UpdateChecker::start() {
  thread_ = std::thread([this] { run([] { return true; }); });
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
