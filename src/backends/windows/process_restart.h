#pragma once

#include <functional>

#include "platform/program_restart.h"

namespace tandemo_helper {

// Windows cannot replace a running process, so the restart starts the running executable again
// with this process's arguments and then ends this process at once with status 0.
// `release_instance` runs first: the new process must find no running instance, or it would hand
// its command line to this one and end.
class ProcessRestart final : public ProgramRestart {
 public:
  explicit ProcessRestart(std::function<void()> release_instance)
      : release_instance_(std::move(release_instance)) {}
  Error restart() override;

 private:
  std::function<void()> release_instance_;
};

}  // namespace tandemo_helper
