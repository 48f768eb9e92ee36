// Downloaded installers: recognised by their first bytes, zip archives opened and the installer
// inside inflated.

#include <cstddef>
#include <cstdint>
#include <span>

#include "update/installer_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)tandemo_helper::recognise_installer(bytes, /*extract=*/false);
  (void)tandemo_helper::recognise_installer(bytes, /*extract=*/true);
  return 0;
}
