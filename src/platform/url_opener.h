#pragma once

// Opens a URL with its default handler (for a web address, the user's default browser).

#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // The error carries the operating system's text.
  virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace tandemo_helper
