#pragma once

// The asynchronous task runtime of the commands: a few workers for short tasks, and a separate
// pool for tasks that wait (the consent prompt, the update dialog) so that waiting never starves
// the short ones.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tandemo_helper {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 2);
  ~TaskRuntime();  // finishes queued tasks, then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

  // Threads of the blocking pool waiting for a task; tests use it to set up their premise.
  std::size_t idle_blocking_threads();

 private:
  struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void work(Pool& pool);
  static void stop(Pool& pool);

  Pool async_;
  Pool blocking_;
};

}  // namespace tandemo_helper
