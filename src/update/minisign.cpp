/*
 * Decodes minisign public keys and signatures from their base64 settings and checks downloaded
 * bytes against them. The two from_setting functions unwrap the outer base64, split the text into
 * lines and cut the inner base64 into fixed-size parts. minisign_verify then checks the key
 * identifier, the data signature and the signature over the trusted comment. check_signed_version
 * reads the version out of that comment but verifies nothing itself, so its answer carries weight
 * only after minisign_verify has succeeded for the same signature.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "update/base64.h"
#include "update/semver.h"

namespace tandemo_helper {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kBlake2b512Bytes = 64;

// Splits into lines on "\n", dropping a "\r" before it; minisign writes "\n" but files edited on
// Windows may carry "\r\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final "\n" adds no empty line, but an empty line in the middle is kept, so line positions
  // stay as in the file. The views point into `text`, which must outlive them.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool init_sodium() {
  // The static runs sodium_init() once, even with several threads. It returns 0 on the first
  // success and 1 when the library was already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::from_setting(std::string_view setting) {
  auto file = base64_decode(setting);
  if (!file)
    return file.error();
  const std::string text(file->begin(), file->end());
  const auto lines = split_lines(text);
  if (lines.size() < 2)
    return make_error(kInvalidEncoding);
  auto raw = base64_decode(lines[1]);
  if (!raw)
    return raw.error();
  // The key line holds 2 algorithm bytes, 8 of key identifier and 32 of key, 42 in all. Both
  // algorithm spellings are accepted, as the signature decides whether the data is hashed.
  if (raw->size() != 42 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
    return make_error(kInvalidEncoding);
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> MinisignSignature::from_setting(std::string_view text) {
  auto file = base64_decode(text);
  if (!file)
    return file.error();
  const std::string decoded(file->begin(), file->end());
  // Tested before splitting, so the trusted comment stored below is valid UTF-8 and can go into
  // messages.
  if (!utf8_is_valid(decoded)) {
    return make_error("failed to decode base64 signature " + std::string(text) +
                      ": the update signature must be a valid base64 string, and it must be the "
                      "contents of the minisign `.sig` file, as a string");
  }
  const auto lines = split_lines(decoded);
  if (lines.size() < 4)
    return make_error(kInvalidEncoding);

  auto raw = base64_decode(lines[1]);
  if (!raw)
    return raw.error();
  // 2 algorithm bytes, 8 of key identifier and 64 of signature make 74.
  if (raw->size() != 74)
    return make_error(kInvalidEncoding);
  const std::string_view trusted = lines[2];
  // The prefix ends in a space, so a line with nothing after the colon is refused.
  if (trusted.size() < kTrustedPrefix.size() || !trusted.starts_with(kTrustedPrefix)) {
    return make_error(kInvalidEncoding);
  }
  auto global = base64_decode(lines[3]);
  if (!global)
    return global.error();
  if (global->size() != 64)
    return make_error(kInvalidEncoding);

  MinisignSignature signature;
  // The second letter's case selects the mode: "Ed" signs the data itself, "ED" its hash.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    signature.prehashed = false;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    signature.prehashed = true;
  } else {
    return make_error("This signature algorithm is not supported by this implementation");
  }
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  // Stored without the prefix, because the global signature covers only the text after it.
  signature.trusted_comment = std::string(trusted.substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

std::optional<std::string> MinisignSignature::signed_version() const {
  std::string_view rest = trusted_comment;
  while (true) {
    // Without a further tab, `tab` is npos and the field is the whole rest. For "timestamp:1", a
    // tab and "version:1.2.0" the second round returns "1.2.0". A bare "version:" gives an empty
    // string, which is not the same as no field.
    const size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:"))
      return std::string(field.substr(8));
    if (tab == std::string_view::npos)
      return std::nullopt;
    rest = rest.substr(tab + 1);
  }
}

Result<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const uint8_t> data) {
  // A matching identifier proves nothing by itself; it only gives a clearer message when the wrong
  // key is configured.
  if (key.key_id != signature.key_id) {
    return make_error("The signature was created with a different key than the one provided");
  }
  if (!init_sodium())
    return make_error("The signature verification failed");
  const Error failed = make_error("The signature verification failed");

  int verdict;
  if (signature.prehashed) {
    std::array<uint8_t, kBlake2b512Bytes> hash{};
    crypto_generichash_state state;
    // The null key of length 0 selects plain, unkeyed BLAKE2b. The output length is part of the
    // hash parameters, so it must be 64 bytes here as well as in the final call.
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    crypto_generichash_update(&state, data.data(), data.size());
    crypto_generichash_final(&state, hash.data(), hash.size());
    verdict = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                          key.key.data());
  }
  if (verdict != 0)
    return failed;

  // The global signature covers the 64 signature bytes followed by the trusted comment. This binds
  // the comment to the data signature; without it the version field could be changed while the
  // data still verified.
  std::vector<uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return failed;
  }
  return {};
}

Result<void> check_signed_version(const MinisignSignature& signature,
                                  std::string_view announced_version, bool require_signed_version) {
  const auto signed_version = signature.signed_version();
  if (!signed_version) {
    // Only an absent field can be excused here. A field that is present must match, whatever the
    // setting.
    if (!require_signed_version)
      return {};
    return make_error(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  }
  const auto signed_semver = SemVer::parse_lenient(*signed_version);
  const auto announced_semver = SemVer::parse_lenient(announced_version);
  // Parsed versions let "v1.2.0" match "1.2.0", while "1.2.0+1" does not match because the build
  // part counts. If either text does not parse, the two must be identical.
  const bool same = signed_semver && announced_semver ? *signed_semver == *announced_semver
                                                      : *signed_version == announced_version;
  if (same)
    return {};
  return make_error("The update was signed for version " + *signed_version +
                    " but the update endpoint announced version " + std::string(announced_version) +
                    ". The endpoint response may have been tampered with to force installing a "
                    "different release.");
}

}  // namespace tandemo_helper
