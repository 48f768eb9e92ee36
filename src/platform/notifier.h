#pragma once

// The desktop notification facility: a title and a body attributed to the program.

#include <string>

#include "base/result.h"

namespace tandemo_helper {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Hands the notification over without waiting for it to appear. The error carries the
  // facility's own text.
  virtual Result<void> show(const std::string& title, const std::string& body) = 0;
};

}  // namespace tandemo_helper
