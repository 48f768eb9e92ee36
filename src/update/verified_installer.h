#pragma once

// Installer bytes whose minisign signature has been checked. Only the verification can make one,
// so nothing unverified can reach the installer folder or the launcher.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

struct VerificationRules {
  std::string_view pubkey;             // base64 of the minisign public-key file
  std::string_view signature;          // base64 of the minisign signature file
  std::string_view announced_version;  // the manifest's version
  bool require_signed_version = false;
};

class VerifiedInstaller {
 public:
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Takes the bytes over (no copy) and hands them back only when the signature holds.
  friend Result<VerifiedInstaller> verify_installer(std::vector<uint8_t> bytes,
                                                    const VerificationRules& rules);

 private:
  explicit VerifiedInstaller(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<uint8_t> bytes_;
};

Result<VerifiedInstaller> verify_installer(std::vector<uint8_t> bytes,
                                           const VerificationRules& rules);

}  // namespace tandemo_helper
