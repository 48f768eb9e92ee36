// Installer signatures as the manifest carries them (base64 of a minisign signature file): read,
// their signed version looked up, and checked against a key and some data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "update/minisign.h"

namespace {

// A key whose identifier matches signatures made by the seed corpus's key is not needed: the
// checks past the identifier are reached through inputs whose identifier the fuzzer copies.
const tandemo_helper::MinisignPublicKey& some_key() {
  static const tandemo_helper::MinisignPublicKey key = [] {
    tandemo_helper::MinisignPublicKey made;
    made.key_id.fill(0x11);
    made.key.fill(0x22);
    return made;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto signature = tandemo_helper::MinisignSignature::from_setting(text);
  if (!signature)
    return 0;
  (void)signature->signed_version();
  (void)tandemo_helper::check_signed_version(*signature, "1.4.16", true);
  tandemo_helper::MinisignPublicKey key = some_key();
  key.key_id = signature->key_id;
  (void)tandemo_helper::minisign_verify(key, *signature, std::span(data, size));
  return 0;
}
