#pragma once

// Fixtures for the updater tests, all made at test time: minisign key pairs and signatures, zip
// archives, a private certificate authority and a local HTTPS server. On Linux the keys,
// signatures and archives come from the real minisign and zip tools; the Windows build has no
// such tools and makes the same files with the libraries it carries (libsodium, libzip).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "test_process.h"

namespace tandemo_helper::test {

// Base64 of a file's whole content: the form of the pubkey setting and of manifest signatures.
std::string base64_of_file(const std::filesystem::path& path);

// A minisign key pair without a password: made with `minisign -G -W` on Linux, with libsodium in
// minisign's file formats on Windows.
class MinisignKey {
 public:
  MinisignKey(const std::filesystem::path& folder, const std::string& name);
  const std::string& pubkey_setting() const { return pubkey_setting_; }
  // Signs `file` and returns base64 of the signature file. `legacy` signs the data itself
  // (tag "Ed"); otherwise its BLAKE2b-512 hash is signed (tag "ED").
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;
  const std::filesystem::path& public_key_file() const { return public_key_; }
  // The tool's secret-key file (Linux only, where the release tool's tests use it).
  const std::filesystem::path& secret_key_file() const { return secret_key_; }

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
  std::string pubkey_setting_;
  // The key number and the Ed25519 secret key, where no tool holds them in a file.
  std::vector<uint8_t> key_number_;
  std::vector<uint8_t> secret_;
};

// Writes a zip archive at `archive` from (name, content) pairs, in this order, and returns its
// bytes: made by the zip tool on Linux, by libzip on Windows.
std::vector<uint8_t> write_zip(const std::filesystem::path& archive,
                               const std::vector<std::pair<std::string, std::string>>& files);

// A certificate authority and a server certificate for "localhost" only, made with openssl.
struct TestCertificates {
  explicit TestCertificates(const std::filesystem::path& folder);
  std::filesystem::path ca_file;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Announces twice the body's length, sends the body and closes the connection.
  bool truncated = false;
  // Holds the request this long before anything is sent (a server that does not answer).
  std::chrono::milliseconds silence{0};
};

// An HTTPS server (or, without certificates, a plain HTTP one) on a free loopback port answering
// fixed responses by path, and recording the headers of the last request.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(const TestCertificates& certificates);
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void set(const std::string& path, CannedResponse response);
  // "https://localhost:<port>" (or "http://...") followed by `path`.
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  std::string last_header(const std::string& name) const;
  bool last_request_had_header(const std::string& name) const;

 private:
  struct State;
  void start();
  std::unique_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tandemo_helper::test
