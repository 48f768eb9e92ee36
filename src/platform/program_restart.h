#pragma once

// Starting the program again in place of this process, as a continuation of the running
// instance rather than a second launch of it.

#include "base/result.h"

namespace tandemo_helper {

class ProgramRestart {
 public:
  virtual ~ProgramRestart() = default;
  // Replaces this process with the program's executable as it is installed now. Returns only
  // when that could not be done.
  virtual Error restart() = 0;
};

}  // namespace tandemo_helper
