#pragma once

// What the program needs of threads beyond the standard library: a name that debuggers and
// process tools show, and a thread with a chosen stack size.

#include <cstddef>
#include <functional>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace tandemo_helper {

class ThreadSupport {
 public:
  virtual ~ThreadSupport() = default;
  // Names a started thread (at most 15 bytes are kept on Linux). Failures are ignored.
  virtual void set_name(std::thread& thread, std::string_view name) = 0;
  // Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end.
  // Fails when such a thread cannot be started.
  virtual Result<void> run_with_stack_size(std::size_t stack_size, std::function<void()> body) = 0;
};

}  // namespace tandemo_helper
