/*
 * Turns random bytes into a PKCE verifier and a verifier into its S256 challenge. Both go through
 * the same libsodium encoder, so they share one alphabet and one length.
 */
#include "signin/pkce.h"

#include <sodium.h>

namespace tandemo_helper {

std::string base64url_no_padding(std::span<const std::uint8_t> bytes) {
  // The length libsodium reports counts the terminating NUL: 32 bytes give 44 here and 43
  // characters after the resize.
  const std::size_t capacity =
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(capacity, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(capacity - 1);  // the terminating NUL
  return out;
}

std::string code_verifier_from(std::span<const std::uint8_t, kVerifierBytes> random_bytes) {
  return base64url_no_padding(random_bytes);
}

std::string code_challenge_s256(std::string_view verifier) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url_no_padding(digest);
}

}  // namespace tandemo_helper
