#pragma once

// Restarting after an update: the process executes the program file again, so the new image
// keeps this process's identity (its id, its parent, its terminal) and is never a second launch.
// The single-instance bus name is handed back first so that the new image owns it again.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/program_restart.h"

namespace tandemo_helper {

class ExecRestart final : public ProgramRestart {
 public:
  // Records the executable's path and the command line now: once a package update replaces the
  // file, the running image only knows the deleted original.
  explicit ExecRestart(GApplication* application);

  Error restart() override;

  const std::string& executable() const { return executable_; }

 private:
  std::string executable_;
  std::vector<std::string> arguments_;
  GApplication* application_;
};

}  // namespace tandemo_helper
