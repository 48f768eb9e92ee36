#pragma once

// The update-checker thread: a first cycle shortly after start, then one an hour after each
// cycle ends. It is never stopped: a cycle in progress at exit is abandoned with the process.

#include <chrono>
#include <functional>
#include <thread>

#include "base/result.h"

namespace tandemo_helper {

struct UpdateSchedule {
  std::chrono::milliseconds first_delay = std::chrono::seconds(20);
  std::chrono::milliseconds interval = std::chrono::seconds(3600);
};

class UpdateChecker {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  // Starts a thread running the body; throws std::system_error when it cannot, as std::thread.
  using Spawn = std::function<std::thread(std::function<void()> body)>;

  // `cycle` runs one update cycle to its end. The default sleep is the thread's own; the
  // default spawn is std::thread's.
  UpdateChecker(std::function<void()> cycle, UpdateSchedule schedule, Sleep sleep = {},
                Spawn spawn = {});
  // Leaves a running thread to end with the process.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the thread; its body never returns. Fails with the thread runtime's message when no
  // thread can be started.
  Result<void> start();

  // The thread's loop, for as long as `keep_going` says so before each wait.
  void run(const std::function<bool()>& keep_going);

 private:
  std::function<void()> cycle_;
  UpdateSchedule schedule_;
  Sleep sleep_;
  Spawn spawn_;
  std::thread thread_;
};

}  // namespace tandemo_helper
