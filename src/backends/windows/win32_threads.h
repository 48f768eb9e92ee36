#pragma once

#include "platform/threads.h"

namespace tandemo_helper {

// Thread names through SetThreadDescription, and threads with a reserved stack of a chosen size.
class Win32Threads final : public ThreadSupport {
 public:
  void set_name(std::thread& thread, std::string_view name) override;
  Result<void> run_with_stack_size(std::size_t stack_size, std::function<void()> body) override;
};

}  // namespace tandemo_helper
