// The updater tests' keys, signatures and archives where the minisign and zip tools are missing
// (the Windows build): the same files made with libsodium and libzip. Minisign's formats: a public
// key is "Ed", an 8-byte key number and the Ed25519 public key; a signature line is the algorithm
// ("Ed" signs the data, "ED" its BLAKE2b-512 hash), the key number and the signature; the global
// signature covers that signature followed by the trusted comment.

#include <sodium.h>
#include <zip.h>

#include <stdexcept>

#include "update/base64.h"
#include "update_fixtures.h"

namespace tandemo_helper::test {

namespace {

std::string base64_of(const std::vector<uint8_t>& bytes) {
  return base64_encode(bytes.data(), bytes.size());
}

std::vector<uint8_t> ed25519_sign(const std::vector<uint8_t>& secret,
                                  const std::vector<uint8_t>& message) {
  std::vector<uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
  return signature;
}

void append(std::vector<uint8_t>& to, const std::string& text) {
  to.insert(to.end(), text.begin(), text.end());
}

}  // namespace

MinisignKey::MinisignKey(const std::filesystem::path& folder, const std::string& name)
    : public_key_(folder / (name + ".pub")),
      secret_key_(folder / (name + ".key")),
      key_number_(8),
      secret_(crypto_sign_SECRETKEYBYTES) {
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
  std::vector<uint8_t> public_key(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(public_key.data(), secret_.data());
  randombytes_buf(key_number_.data(), key_number_.size());

  std::vector<uint8_t> line;
  append(line, "Ed");
  line.insert(line.end(), key_number_.begin(), key_number_.end());
  line.insert(line.end(), public_key.begin(), public_key.end());
  write_file(public_key_, "untrusted comment: minisign public key\n" + base64_of(line) + "\n");
  pubkey_setting_ = base64_of_file(public_key_);
}

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  std::vector<uint8_t> message = to_bytes(read_file(file));
  if (!legacy) {
    std::vector<uint8_t> hash(crypto_generichash_BYTES_MAX);
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    message = std::move(hash);
  }
  const std::vector<uint8_t> signature = ed25519_sign(secret_, message);

  std::vector<uint8_t> line;
  append(line, legacy ? "Ed" : "ED");
  line.insert(line.end(), key_number_.begin(), key_number_.end());
  line.insert(line.end(), signature.begin(), signature.end());

  std::vector<uint8_t> global = signature;
  append(global, trusted_comment);
  const std::string text = "untrusted comment: signature from minisign secret key\n" +
                           base64_of(line) + "\ntrusted comment: " + trusted_comment + "\n" +
                           base64_of(ed25519_sign(secret_, global)) + "\n";
  const std::filesystem::path signature_file = file.string() + ".sig";
  write_file(signature_file, text);
  return base64_of_file(signature_file);
}

std::vector<uint8_t> write_zip(const std::filesystem::path& archive,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  int error = 0;
  zip_t* zip = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr)
    throw std::runtime_error("cannot create " + archive.string());
  for (const auto& [name, content] : files) {
    // libzip reads the source when the archive is closed: `files` outlives that.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      const std::string message = zip_strerror(zip);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name + " to the archive: " + message);
    }
  }
  if (zip_close(zip) != 0) {
    const std::string message = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("cannot write " + archive.string() + ": " + message);
  }
  return to_bytes(read_file(archive));
}

}  // namespace tandemo_helper::test
