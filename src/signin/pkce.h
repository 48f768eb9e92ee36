#pragma once

// PKCE with the S256 method: a verifier from 32 random bytes and its challenge, both in the
// URL-safe base64 alphabet without padding (always 43 characters).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tandemo_helper {

inline constexpr std::size_t kVerifierBytes = 32;

std::string base64url_no_padding(std::span<const std::uint8_t> bytes);

std::string code_verifier_from(std::span<const std::uint8_t, kVerifierBytes> random_bytes);

// base64url(SHA-256(the verifier's ASCII characters)).
std::string code_challenge_s256(std::string_view verifier);

}  // namespace tandemo_helper
