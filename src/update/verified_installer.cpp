/*
 * Parses the key and signature texts, verifies the bytes, then checks the signed version, and
 * wraps the bytes only if every step succeeds.
 */
#include "update/verified_installer.h"

#include "update/minisign.h"

namespace tandemo_helper {

Result<VerifiedInstaller> verify_installer(std::vector<uint8_t> bytes,
                                           const VerificationRules& rules) {
  auto key = MinisignPublicKey::from_setting(rules.pubkey);
  if (!key)
    return key.error();
  auto signature = MinisignSignature::from_setting(rules.signature);
  if (!signature)
    return signature.error();
  if (auto verified = minisign_verify(*key, *signature, bytes); !verified) {
    return verified.error();
  }
  // Runs after the signature check, so the version is judged only once the signature has been
  // found to hold.
  if (auto version_ok =
          check_signed_version(*signature, rules.announced_version, rules.require_signed_version);
      !version_ok) {
    return version_ok.error();
  }
  return VerifiedInstaller(std::move(bytes));
}

}  // namespace tandemo_helper
