#pragma once

// The update-checker thread: a first cycle shortly after start, then one an hour after each
// cycle ends. It is never stopped: a cycle in progress at exit is abandoned with the process.

#include <chrono>
#include <functional>
#include <thread>

namespace tandemo_helper {

struct UpdateSchedule {
  std::chrono::milliseconds first_delay = std::chrono::seconds(20);
  std::chrono::milliseconds interval = std::chrono::seconds(3600);
};

class UpdateChecker {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // `cycle` runs one update cycle to its end. The default sleep is the thread's own.
  UpdateChecker(std::function<void()> cycle, UpdateSchedule schedule, Sleep sleep = {});
  // Leaves a running thread to end with the process.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the thread; its body never returns.
  void start();

  // The thread's loop, for as long as `keep_going` says so before each wait.
  void run(const std::function<bool()>& keep_going);

 private:
  std::function<void()> cycle_;
  UpdateSchedule schedule_;
  Sleep sleep_;
  std::thread thread_;
};

}  // namespace tandemo_helper
