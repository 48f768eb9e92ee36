// Update-signing public keys: the base64 text of a minisign public-key file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view setting(reinterpret_cast<const char*>(data), size);
  (void)tandemo_helper::MinisignPublicKey::from_setting(setting);
  return 0;
}
