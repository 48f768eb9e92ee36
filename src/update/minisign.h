#pragma once

// Verification of minisign signatures (Ed25519, over the data or over its BLAKE2b-512 hash) as
// the update server publishes them: the public key and the signature each travel as base64 of
// the whole minisign file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandemo_helper {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};

  // `setting` is base64 of the public-key file (comment line, key line).
  static Result<MinisignPublicKey> from_setting(std::string_view setting);
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the BLAKE2b-512 hash of the data was signed
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};

  // `text` is base64 of the signature file (four lines).
  static Result<MinisignSignature> from_setting(std::string_view text);

  // The value of the first tab-separated trusted-comment field that starts with "version:".
  std::optional<std::string> signed_version() const;
};

// Checks the key identifier, the signature over `data` and the global signature over the
// signature and its trusted comment.
Result<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const uint8_t> data);

// The signed-version rule: a "version:" field must name the announced version; a missing one is
// refused only when `require_signed_version` is on.
Result<void> check_signed_version(const MinisignSignature& signature,
                                  std::string_view announced_version, bool require_signed_version);

}  // namespace tandemo_helper
