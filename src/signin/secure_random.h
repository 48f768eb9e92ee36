#pragma once

// The system's cryptographically secure random source.

#include <cstdint>
#include <span>

#include "base/result.h"

namespace tandemo_helper {

class SecureRandom {
 public:
  virtual ~SecureRandom() = default;
  // Fills `out` completely. A failure's text begins with "OS Error: " and the error number.
  virtual Result<void> fill(std::span<std::uint8_t> out) = 0;
};

// libsodium's randombytes, which reads the kernel's generator (getrandom, or BCryptGenRandom on
// Windows).
class SodiumRandom final : public SecureRandom {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override;
};

}  // namespace tandemo_helper
