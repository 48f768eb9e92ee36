#pragma once

#include <span>
#include <string_view>

namespace tandemo_helper {

// One file compiled into the program, found by its key (a request path for pages).
struct EmbeddedFile {
  std::string_view key;
  std::span<const unsigned char> bytes;
};

}  // namespace tandemo_helper
