// Key names of "key" input messages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/key_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto key = tandemo_helper::key_for_code(name);
  // Every accepted name is plain ASCII; the longest is "NumpadSubtract" or a padded number.
  if (key && name.empty())
    std::abort();
  return 0;
}
