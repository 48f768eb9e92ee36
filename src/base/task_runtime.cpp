#include "base/task_runtime.h"

namespace tandemo_helper {
namespace {

// Upper bound on threads waiting at once in the blocking pool; further tasks queue.
constexpr std::size_t kMaxBlockingThreads = 64;

}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i)
    async_.threads.emplace_back([this] { work(async_); });
}

TaskRuntime::~TaskRuntime() {
  stop(async_);
  stop(blocking_);
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(async_.mutex);
    async_.queue.push_back(std::move(task));
  }
  async_.ready.notify_one();
}

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  {
    std::lock_guard lock(blocking_.mutex);
    blocking_.queue.push_back(std::move(task));
    // A blocking task may wait for a minute: every queued task needs an idle thread of its own.
    // Idle counts threads that are woken but have not taken their task yet, so it is compared
    // with the whole queue.
    if (!blocking_.stopping && blocking_.queue.size() > blocking_.idle &&
        blocking_.threads.size() < kMaxBlockingThreads) {
      blocking_.threads.emplace_back([this] { work(blocking_); });
    }
  }
  blocking_.ready.notify_one();
}

std::size_t TaskRuntime::idle_blocking_threads() {
  std::lock_guard lock(blocking_.mutex);
  return blocking_.idle;
}

void TaskRuntime::work(Pool& pool) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    ++pool.idle;
    pool.ready.wait(lock, [&] { return pool.stopping || !pool.queue.empty(); });
    --pool.idle;
    if (pool.queue.empty())
      return;  // stopping and drained
    std::function<void()> task = std::move(pool.queue.front());
    pool.queue.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void TaskRuntime::stop(Pool& pool) {
  {
    std::lock_guard lock(pool.mutex);
    pool.stopping = true;
  }
  pool.ready.notify_all();
  for (std::thread& thread : pool.threads)
    thread.join();
}

}  // namespace tandemo_helper
