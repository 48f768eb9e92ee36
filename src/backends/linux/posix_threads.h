#pragma once

#include "platform/threads.h"

namespace tandemo_helper {

// Thread names and stack sizes through pthreads.
class PosixThreads final : public ThreadSupport {
 public:
  void set_name(std::thread& thread, std::string_view name) override;
  Result<void> run_with_stack_size(std::size_t stack_size, std::function<void()> body) override;
};

}  // namespace tandemo_helper
