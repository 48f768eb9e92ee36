#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tandemo_helper {
namespace {

using namespace std::chrono_literals;

// Counts arrivals and lets each caller wait, with a time limit, until `expected` have arrived.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  bool arrive_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_.notify_all();
    return all_.wait_for(lock, limit, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int expected_;
};

TEST(TaskRuntime, WaitingTasksNeverQueueBehindEachOther) {
  TaskRuntime runtime(1);
  // Leave one waiting thread idle, as an earlier prompt does.
  std::atomic<bool> first_done{false};
  runtime.spawn_blocking([&] { first_done = true; });
  const auto settled = std::chrono::steady_clock::now() + 10s;
  while ((!first_done || runtime.idle_blocking_threads() != 1) &&
         std::chrono::steady_clock::now() < settled)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(runtime.idle_blocking_threads(), 1u);

  // Two waits spawned back to back must both be running at once, however many threads are idle.
  Rendezvous both(2);
  std::atomic<int> met{0};
  for (int i = 0; i < 2; ++i) {
    runtime.spawn_blocking([&] {
      if (both.arrive_and_wait(10s))
        ++met;
    });
  }
  // A short task still runs while both wait.
  std::atomic<bool> short_ran{false};
  runtime.spawn([&] { short_ran = true; });
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while ((met < 2 || !short_ran) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(met, 2);
  EXPECT_TRUE(short_ran);
}

TEST(TaskRuntime, StoppingFinishesWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    TaskRuntime runtime(2);
    for (int i = 0; i < 20; ++i) {
      runtime.spawn([&] { ++ran; });
      runtime.spawn_blocking([&] { ++ran; });
    }
  }
  EXPECT_EQ(ran, 40);
}

}  // namespace
}  // namespace tandemo_helper
