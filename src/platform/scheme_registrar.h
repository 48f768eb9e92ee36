#pragma once

// The deep-link facility's registration side: makes this program the current user's handler of
// a URL scheme, so that a link of that scheme opened anywhere starts it with the link as its one
// argument.

#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  virtual Result<void> register_scheme(std::string_view scheme) = 0;
};

}  // namespace tandemo_helper
