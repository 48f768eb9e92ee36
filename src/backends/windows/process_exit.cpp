#include "backends/windows/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace tandemo_helper {
namespace {

std::mutex& clean_ups_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::function<void()>>& clean_ups() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void add_exit_clean_up(std::function<void()> clean_up) {
  std::lock_guard lock(clean_ups_lock());
  clean_ups().push_back(std::move(clean_up));
}

void run_exit_clean_ups() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(clean_ups_lock());
    due = std::exchange(clean_ups(), {});
  }
  for (auto each = due.rbegin(); each != due.rend(); ++each)
    (*each)();
}

void end_process(int status) {
  run_exit_clean_ups();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tandemo_helper
