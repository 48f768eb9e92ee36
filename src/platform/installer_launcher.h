#pragma once

// Starting an installer is a platform operation: on Windows the shell's "open" verb, after which
// the process ends with status 0. Platforms without a recognised installer format refuse before
// anything is written to disk.

#include <string>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

enum class InstallerKind { kNsis, kMsi, kDeb };

// A program and its arguments, run without a shell.
struct InstallCommand {
  std::string program;
  std::vector<std::string> arguments;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Asked before the installer is written out.
  virtual Result<void> can_launch(InstallerKind kind) const = 0;
  // On success a launcher may end the process and not return.
  virtual Result<void> launch(const InstallCommand& command) = 0;
};

}  // namespace tandemo_helper
