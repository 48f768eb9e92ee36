#pragma once

// The sign-in command: sign-in with Google in the user's browser.

#include <vector>

#include "base/result.h"
#include "bridge/command_table.h"

namespace tandemo_helper {

class SignInCommands {
 public:
  virtual ~SignInCommands() = default;
  virtual Result<void> google_sign_in() = 0;
};

// google_sign_in.
const std::vector<FeatureCommand<SignInCommands>>& sign_in_commands();

}  // namespace tandemo_helper
