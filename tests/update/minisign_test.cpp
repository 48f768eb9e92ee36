// Signatures and keys made by the real minisign tool, checked by the updater's verification.

#include <gtest/gtest.h>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/verified_installer.h"
#include "update_fixtures.h"

namespace tandemo_helper {
namespace {

using test::MinisignKey;
using test::TempDir;

// Holds one directory, two key pairs and one installer file for the whole suite, so keys are made
// once and not per test. Tests treat them as read-only and alter copies of a signature, which
// keeps them independent of their order.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory must exist before the keys and the installer file are written into it;
    // teardown deletes in the reverse order.
    dir_ = new TempDir();
    key_ = new MinisignKey(dir_->path(), "release");
    other_key_ = new MinisignKey(dir_->path(), "other");
    test::write_file(installer_path(), installer_text());
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete dir_;
  }

  static std::filesystem::path installer_path() { return dir_->path() / "installer.exe"; }
  // The bytes include 0xFF, which is never valid in UTF-8, so verification has to treat the
  // installer as raw data. There is no zero byte, which would cut the text short when it is built
  // from the literal.
  static std::string installer_text() { return "MZ pretend installer \x01\x02\xff payload"; }

  // Default arguments are evaluated at each call, so `key_` is read only after SetUpTestSuite has
  // filled it. Every default describes the accepted case, and a test overrides just the part it
  // wants to break.
  static Result<VerifiedInstaller> verify(const std::string& signature,
                                          const std::string& version = "1.4.16",
                                          bool require_signed_version = false,
                                          const std::string& pubkey = key_->pubkey_setting(),
                                          const std::string& bytes = installer_text()) {
    return verify_installer(test::to_bytes(bytes),
                            VerificationRules{pubkey, signature, version, require_signed_version});
  }

  static std::string error_of(const Result<VerifiedInstaller>& result) {
    return result.ok() ? "(verified)" : result.error().message;
  }

  // Rewrites one line of a signature file and encodes it again.
  static std::string with_line(const std::string& signature_setting, size_t line,
                               const std::string& replacement) {
    auto decoded = base64_decode(signature_setting);
    std::string text(decoded->begin(), decoded->end());
    // Lines count from zero: untrusted comment, signature, trusted comment, global signature. Only
    // text ended by a newline is collected.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    // at() throws for a line that does not exist, so a wrong index fails the test at once.
    lines.at(line) = replacement;
    std::string out;
    for (const auto& l : lines)
      out += l + "\n";
    return base64_encode(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  }

  // Returns the line without its newline; `line` counts from zero as in with_line() and must exist
  // in the file.
  static std::string line_of(const std::string& signature_setting, size_t line) {
    auto decoded = base64_decode(signature_setting);
    std::string text(decoded->begin(), decoded->end());
    size_t start = 0;
    for (size_t i = 0; i < line; ++i)
      start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  }

  static std::string encode(const std::string& text) {
    return base64_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  static inline TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesAndKeepsTheBytes) {
  // Both signature forms must verify the same bytes; the parsed `prehashed` flag confirms that the
  // two rounds really used different forms.
  for (bool legacy : {false, true}) {
    const std::string signature =
        key_->sign(installer_path(), "timestamp:1\tfile:installer.exe\tversion:1.4.16", legacy);
    auto verified = verify(signature);
    ASSERT_TRUE(verified.ok()) << error_of(verified);
    EXPECT_EQ(verified->bytes(), test::to_bytes(installer_text()));
    auto parsed = MinisignSignature::from_setting(signature);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->prehashed, !legacy);
  }
}

TEST_F(MinisignTest, RefusesWhatTheKeyDidNotSign) {
  const std::string signature = key_->sign(installer_path(), "version:1.4.16");
  // This signs the same file with the same comment, so the key is the only difference. The key is
  // compared first, hence a message of its own and not the general failure. Further down, the
  // edited comment and the announced version both say 1.4.17, so only the global signature can
  // refuse it.
  const std::string other_signature = other_key_->sign(installer_path(), "version:1.4.16");

  EXPECT_EQ(error_of(verify(other_signature)),
            "The signature was created with a different key than the one provided");
  EXPECT_EQ(error_of(verify(signature, "1.4.16", false, key_->pubkey_setting(),
                            installer_text() + "tampered")),
            "The signature verification failed");

  // The trusted comment is covered by the global signature.
  EXPECT_EQ(error_of(verify(with_line(signature, 2, "trusted comment: version:1.4.17"), "1.4.17")),
            "The signature verification failed");

  // A global signature of the right size that does not verify.
  auto global = base64_decode(line_of(signature, 3));
  (*global)[10] ^= 0x01;
  EXPECT_EQ(
      error_of(verify(with_line(signature, 3, base64_encode(global->data(), global->size())))),
      "The signature verification failed");
}

TEST_F(MinisignTest, MalformedSignaturesAndKeys) {
  const std::string signature = key_->sign(installer_path(), "version:1.4.16");
  // The decoded line has 74 bytes: a two-byte algorithm tag, an eight-byte key id and a 64-byte
  // signature.
  auto raw = base64_decode(line_of(signature, 1));
  // Replaces only the tag and leaves key id and signature intact, so a refusal can come from
  // nothing but the tag.
  auto retagged = [&](char a, char b) {
    std::vector<uint8_t> copy = *raw;
    copy[0] = static_cast<uint8_t>(a);
    copy[1] = static_cast<uint8_t>(b);
    return with_line(signature, 1, base64_encode(copy.data(), copy.size()));
  };
  // One byte less than the 74 needed, the nearest wrong length.
  const std::string short_line = base64_encode(raw->data(), 73);

  struct Case {
    const char* name;
    std::string signature;
    std::string pubkey;
    std::string error;
  };
  const std::string key = key_->pubkey_setting();
  // Each row breaks one thing and keeps the other input valid. Tags are case-sensitive: `ed` is
  // refused although `Ed` and `ED` are known. The 63-byte global signature is one byte short of
  // 64, and the 40-byte key is two short of 42. Symbol offsets refer to the text being decoded, so
  // `RW*x` reports offset 2 within its own line, not within the file.
  const Case cases[] = {
      {"wrong algorithm tag", retagged('E', 'x'), key,
       "This signature algorithm is not supported by this implementation"},
      {"lower-case tag", retagged('e', 'd'), key,
       "This signature algorithm is not supported by this implementation"},
      {"signature line too short", with_line(signature, 1, short_line), key,
       "Invalid encoding in minisign data"},
      {"no trusted comment prefix", with_line(signature, 2, "comment: version:1.4.16"), key,
       "Invalid encoding in minisign data"},
      {"global signature too short", with_line(signature, 3, base64_encode(raw->data(), 63)), key,
       "Invalid encoding in minisign data"},
      {"only two lines", encode("untrusted comment: x\n" + line_of(signature, 1) + "\n"), key,
       "Invalid encoding in minisign data"},
      {"signature not base64", "not base64!", key, "Invalid symbol 32, offset 3."},
      {"signature line not base64", with_line(signature, 1, "RW*x"), key,
       "Invalid symbol 42, offset 2."},
      {"key not base64", signature, "@@@@", "Invalid symbol 64, offset 0."},
      {"key with one line", signature, encode("untrusted comment: only\n"),
       "Invalid encoding in minisign data"},
      {"key line of the wrong size", signature,
       encode("c\n" + base64_encode(raw->data(), 40) + "\n"), "Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(verify(c.signature, "1.4.16", false, c.pubkey)), c.error) << c.name;
  }

  // Bytes that are not text after decoding: the message quotes the setting and says what it
  // must be.
  // Surrogates and overlong forms are not text either, even when every byte looks like part of a
  // sequence: they must not slip through to the line checks.
  for (const std::string& bytes :
       {std::string("\xff\xfe\x00\x01", 4), std::string("u\xed\xa0\x80\nRW\nt\nx\n"),
        std::string("u\xc0\xafx\nRW\nt\nx\n")}) {
    // The first sample is built with an explicit length because it contains a zero byte. ED A0 80
    // would encode the surrogate U+D800, and C0 AF is an overlong slash. The last two samples have
    // four lines, so without a strict text check they would fail later with a different message.
    const std::string binary = encode(bytes);
    const std::string message = error_of(verify(binary));
    EXPECT_NE(message.find(binary), std::string::npos) << message;
    EXPECT_NE(message.find("base64"), std::string::npos) << message;
    EXPECT_NE(message.find("`.sig`"), std::string::npos) << message;
  }
}

TEST_F(MinisignTest, SignedVersionRule) {
  struct Case {
    const char* trusted_comment;
    const char* announced;
    bool require;
    const char* error;  // nullptr: accepted
  };
  const char* const kMissing =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  // A leading `v` is ignored, but build metadata is not: 1.4.16+b1 does not match 1.4.16. Text
  // that is no semantic version, such as `nightly`, must match exactly, including case. With two
  // `version` fields the first one counts. A comment without the field passes unless a signed
  // version is required; an empty comment is treated the same way.
  const Case cases[] = {
      {"timestamp:1\tversion:1.4.16", "1.4.16", false, nullptr},
      {"version:v1.4.16", "1.4.16", true, nullptr},
      {"version:1.4.16+b1", "1.4.16", false,
       "The update was signed for version 1.4.16+b1 but the update endpoint announced version "
       "1.4.16. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"version:1.4.16", "1.4.17", false,
       "The update was signed for version 1.4.16 but the update endpoint announced version "
       "1.4.17. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"version:nightly", "nightly", false, nullptr},
      {"version:Nightly", "nightly", false,
       "The update was signed for version Nightly but the update endpoint announced version "
       "nightly. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"file:x\tversion:1.4.16\tversion:1.4.99", "1.4.16", false, nullptr},
      {"timestamp:1\tfile:installer.exe", "1.4.16", false, nullptr},
      {"timestamp:1\tfile:installer.exe", "1.4.16", true, kMissing},
      {"", "1.4.16", true, kMissing},
  };
  for (const Case& c : cases) {
    // Each row is signed anew because the global signature covers the trusted comment. Editing the
    // comment of a finished signature would fail verification before the version rule could be
    // seen.
    const std::string signature = key_->sign(installer_path(), c.trusted_comment);
    const std::string got = error_of(verify(signature, c.announced, c.require));
    // A null error stands for acceptance, which error_of() reports as "(verified)".
    EXPECT_EQ(got, c.error ? c.error : "(verified)") << c.trusted_comment;
  }
}

}  // namespace
}  // namespace tandemo_helper
