#include "signin/secure_random.h"

#include <sodium.h>

#include <cerrno>
#include <string>

namespace tandemo_helper {

Result<void> SodiumRandom::fill(std::span<std::uint8_t> out) {
  // sodium_init opens the generator once; after that randombytes_buf cannot fail.
  errno = 0;
  if (sodium_init() < 0) {
    const int code = errno != 0 ? errno : EIO;
    return make_error("OS Error: " + std::to_string(code));
  }
  randombytes_buf(out.data(), out.size());
  return {};
}

}  // namespace tandemo_helper
