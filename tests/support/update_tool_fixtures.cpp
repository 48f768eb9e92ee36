// The updater tests' keys, signatures, archives and certificates made by the real tools.

#include <stdexcept>

#include "update_fixtures.h"

namespace tandemo_helper::test {

namespace {

// Turns a failed tool run into an exception that carries the tool's own output, so a broken
// fixture explains itself in the test report.
void run_or_throw(const std::vector<std::string>& argv) {
  const ProcessResult result = run_process(argv);
  if (result.exit_code != 0) {
    throw std::runtime_error(argv[0] + " failed: " + result.output);
  }
}

}  // namespace

MinisignKey::MinisignKey(const std::filesystem::path& folder, const std::string& name)
    : public_key_(folder / (name + ".pub")), secret_key_(folder / (name + ".key")) {
  // With -W minisign asks for no password, which would stall an unattended run; -f lets it replace
  // an existing key pair.
  run_or_throw(
      {"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()});
  // The whole public key file is encoded, its comment line included, not just the key line.
  pubkey_setting_ = base64_of_file(public_key_);
}

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  // The signature lands beside the signed file: "app.zip" gives "app.zip.sig".
  const std::filesystem::path signature = file.string() + ".sig";
  std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_key_.string(),
                                   "-m",       file.string(),  "-x", signature.string(),
                                   "-t",       trusted_comment};
  if (legacy)
    argv.push_back("-l");
  run_or_throw(argv);
  return base64_of_file(signature);
}

std::vector<uint8_t> write_zip(const std::filesystem::path& archive,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  // The entries are first written as real files in a folder beside the archive: "a.zip" uses
  // "a.zip.d".
  const auto content_dir = archive.string() + ".d";
  std::filesystem::create_directories(content_dir);
  // zip runs from inside content_dir, so `archive` must be an absolute path; a relative one would
  // be resolved there. -X leaves out extra file attributes.
  std::vector<std::string> argv = {"zip", "-q", "-X", archive.string()};
  for (const auto& [name, content] : files) {
    const auto file = std::filesystem::path(content_dir) / name;
    // An entry such as "bin/app" needs its "bin" folder before it can be written.
    std::filesystem::create_directories(file.parent_path());
    write_file(file, content);
    argv.push_back(name);
  }
  const auto cwd = std::filesystem::current_path();
  // Entries are stored under the relative names given, so zip has to run where those names
  // resolve. The working directory belongs to the whole process: no other thread should rely on
  // relative paths during this call.
  std::filesystem::current_path(content_dir);
  const ProcessResult result = run_process(argv);
  // Restored before the exit code is checked, so a failure reported by zip does not leave later
  // tests in the content folder.
  std::filesystem::current_path(cwd);
  if (result.exit_code != 0)
    throw std::runtime_error("zip failed: " + result.output);
  return to_bytes(read_file(archive));
}

TestCertificates::TestCertificates(const std::filesystem::path& folder)
    : ca_file(folder / "ca.pem"),
      server_cert(folder / "server.pem"),
      server_key(folder / "server.key") {
  const std::string ca_key = (folder / "ca.key").string();
  const std::string csr = (folder / "server.csr").string();
  const std::string extensions = (folder / "server.ext").string();
  // Makes the self-signed authority. -nodes leaves its key unencrypted, so the signing step below
  // needs no password, and keyCertSign permits it to sign certificates.
  run_or_throw({"openssl",
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                ca_key,
                "-out",
                ca_file.string(),
                "-days",
                "2",
                "-subj",
                "/CN=Tandemo Test CA",
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
  // Without -x509 this yields only a signing request and the server's key; the authority issues
  // the certificate in the last step.
  run_or_throw({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", server_key.string(), "-out", csr, "-subj", "/CN=localhost"});
  write_file(extensions,
             "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "extendedKeyUsage=serverAuth\n");
  // The extensions come from the file written above, so it must exist by now. -CAcreateserial
  // creates the authority's serial number file if there is none.
  run_or_throw({"openssl", "x509", "-req", "-in", csr, "-CA", ca_file.string(), "-CAkey", ca_key,
                "-CAcreateserial", "-out", server_cert.string(), "-days", "2", "-extfile",
                extensions});
}

}  // namespace tandemo_helper::test
