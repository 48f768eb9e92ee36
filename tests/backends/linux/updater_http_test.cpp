// Check and download against a local HTTPS server with a certificate made for this run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "app/updater_defaults.h"
#include "backends/linux/linux_installer_launcher.h"
#include "update/pending_update.h"
#include "update/updater.h"
#include "update_fixtures.h"

namespace tandemo_helper {
namespace {

using test::CannedResponse;

// Drives the updater from manifest to installed file, with real requests to servers on this
// machine and real signatures made by a key of this run. The suite shares one folder, certificate
// set, key and HTTPS server, and tests add their own paths to that server before they ask for
// them. The tests start from inputs(), change what the case is about, and go through check(),
// check_and_download() or the updater itself. Installs run with TMPDIR pointed at a folder of the
// test's own, so what is written can be inspected.
class UpdaterHttpTest : public ::testing::Test {
 protected:
  // The order matters: the certificates and the key are written into the folder, and the server
  // needs the certificates.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    certificates_ = new test::TestCertificates(dir_->path());
    key_ = new test::MinisignKey(dir_->path(), "release");
    server_ = new test::LocalHttpServer(*certificates_);
  }
  // Takes things down in the reverse order, so the server goes before the certificates it was
  // given and the folder goes last.
  static void TearDownTestSuite() {
    delete server_;
    delete key_;
    delete certificates_;
    delete dir_;
  }

  // The baseline is a Windows NSIS build at version 1.4.15, although the tests run on Linux; that
  // is what sends install() down the Windows path. The CA file is what lets the updater accept the
  // certificate of the local server.
  static UpdaterInputs inputs(std::vector<std::string> endpoints) {
    UpdaterInputs in;
    in.settings.endpoints = std::move(endpoints);
    in.settings.pubkey = key_->pubkey_setting();
    in.settings.user_agent = updater_user_agent();
    in.current_version = "1.4.15";
    in.app_name = "Tandemo";
    in.args = {"tandemo-helper", "--from-test"};
    in.executable = "tandemo-helper";
    in.identity = BuildIdentity{"windows", "x86_64", "nsis"};
    in.ca_file = certificates_->ca_file.string();
    return in;
  }

  static std::string check(UpdaterInputs in) {
    auto updater = Updater::build(std::move(in));
    if (!updater)
      return "build error: " + updater.error().message;
    auto result = updater->check();
    if (!result)
      return "error: " + result.error().message;
    return *result ? "update " + (*result)->version + " " + (*result)->download_url : "no update";
  }

  // The values are pasted in without JSON escaping, so none may hold a quote, a backslash or a
  // line break. The platform key has to match the identity in inputs(), windows plus x86_64.
  static std::string manifest(const std::string& version, const std::string& url,
                              const std::string& signature) {
    return R"({"version":")" + version + R"(","platforms":{"windows-x86_64":{"url":")" + url +
           R"(","signature":")" + signature + R"("}}})";
  }

  // Publishes an installer with its signature and a manifest naming it; returns the manifest URL.
  static std::string publish(const std::string& name, const std::string& installer,
                             const std::string& version, const std::string& trusted_comment) {
    // The key signs the copy on disk while the server hands out the same bytes from memory. For
    // "good.exe" the paths are /files/good.exe and /manifests/good.exe.json, so tests that share
    // the server need different names to keep their releases apart.
    const auto file = dir_->path() / name;
    test::write_file(file, installer);
    const std::string signature = key_->sign(file, trusted_comment);
    server_->set("/files/" + name, CannedResponse{200, installer, "application/octet-stream"});
    server_->set("/manifests/" + name + ".json",
                 CannedResponse{200, manifest(version, server_->url("/files/" + name), signature)});
    return server_->url("/manifests/" + name + ".json");
  }

  // Checks the manifest and downloads the release it names; fails the test on any error.
  struct Fetched {
    Updater updater;
    UpdateDescription update;
    VerifiedInstaller installer;
  };
  // ADD_FAILURE marks the test as failed but does not stop it, and the fatal ASSERT macros cannot
  // be used in a function that returns a value. Callers therefore have to assert that the result
  // is present before they use it.
  static std::optional<Fetched> check_and_download(UpdaterInputs in) {
    auto updater = Updater::build(std::move(in));
    if (!updater) {
      ADD_FAILURE() << updater.error().message;
      return std::nullopt;
    }
    auto update = updater->check();
    // Two different things can be absent: the result itself on an error, and the update inside it
    // when nothing newer is offered. The error may only be read in the first case, hence the
    // choice in the message.
    if (!update || !update->has_value()) {
      ADD_FAILURE() << (update ? "no update" : update.error().message);
      return std::nullopt;
    }
    auto installer = updater->download(**update);
    if (!installer) {
      ADD_FAILURE() << installer.error().message;
      return std::nullopt;
    }
    // The updater travels with the release because the install tests call install() on the same
    // object that checked and downloaded.
    return Fetched{std::move(*updater), std::move(**update), std::move(*installer)};
  }

  // Static, because googletest makes a new fixture object for each test while these live for the
  // whole suite. Paths set by one test stay on the server, and the last_header() calls depend on
  // which request came last.
  static inline test::TempDir* dir_ = nullptr;
  static inline test::TestCertificates* certificates_ = nullptr;
  static inline test::MinisignKey* key_ = nullptr;
  static inline test::LocalHttpServer* server_ = nullptr;
};

TEST_F(UpdaterHttpTest, StatusRulesAndEndpointOrder) {
  server_->set("/no-content", CannedResponse{204, ""});
  server_->set("/missing", CannedResponse{404, "not here"});
  server_->set("/unavailable", CannedResponse{503, "later"});
  server_->set("/newer", CannedResponse{200, manifest("1.4.16", "https://d.test/x.exe", "S")});
  server_->set("/same", CannedResponse{200, manifest("v1.4.15", "https://d.test/x.exe", "S")});
  server_->set("/no-version", CannedResponse{200, R"({"url":"u","signature":"s"})"});
  server_->set("/not-json", CannedResponse{200, "<html>oops</html>", "text/html"});
  // Needs no capture, since server_ is a static member.
  const auto at = [](const char* path) { return server_->url(path); };
  // A loopback port that nothing listens on: a transport failure.
  const std::string refused = "https://localhost:1/latest.json";

  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::string expected;
  };
  // The table tells answers that end the search from those that move on. A 204 is final, so the
  // newer release listed after it is not reported, while a 404, a 503, a manifest without a
  // version or a refused connection lets the next endpoint answer. When none succeeds, the
  // manifest error outlives a later 404. In "same version" the leading v of v1.4.15 makes no
  // difference.
  const Case cases[] = {
      {"204 means no update", {at("/no-content"), at("/newer")}, "no update"},
      {"404 alone",
       {at("/missing")},
       "error: Could not fetch a valid release JSON from the remote"},
      {"non-2xx tries the next endpoint",
       {at("/missing"), at("/unavailable"), at("/newer")},
       "update 1.4.16 https://d.test/x.exe"},
      {"same version", {at("/same")}, "no update"},
      {"manifest error alone", {at("/no-version")}, "error: missing field `version`"},
      {"manifest error, then a valid manifest",
       {at("/no-version"), at("/newer")},
       "update 1.4.16 https://d.test/x.exe"},
      {"manifest error is kept over a later 404",
       {at("/no-version"), at("/missing")},
       "error: missing field `version`"},
      {"transport failure, then a valid manifest",
       {refused, at("/newer")},
       "update 1.4.16 https://d.test/x.exe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(inputs(c.endpoints)), c.expected) << c.name;

  // A body that is not JSON is final too: the valid manifest listed second does not rescue the
  // check. Here and below, rfind(text, 0) == 0 means "starts with", which leaves the detail after
  // the prefix free to vary.
  const std::string not_json = check(inputs({at("/not-json"), at("/newer")}));
  EXPECT_EQ(not_json.rfind("error: error decoding response body", 0), 0u) << not_json;
  // A manifest cut off in the middle ends the check at once.
  server_->set("/cut", CannedResponse{200, manifest("1.4.16", "https://d.test/x.exe", "S"),
                                      "application/json", true});
  const std::string cut = check(inputs({at("/cut"), at("/newer")}));
  EXPECT_EQ(cut.rfind("error: error reading response body for url (" + at("/cut") + ")", 0), 0u)
      << cut;

  // The first endpoint's transport error is the one reported, not the generic message that a 404
  // gives when it stands alone.
  const std::string transport = check(inputs({refused, at("/missing")}));
  EXPECT_EQ(transport.rfind("error: error sending request for url (" + refused + ")", 0), 0u)
      << transport;

  EXPECT_EQ(server_->last_header("Accept"), "application/json");
  EXPECT_EQ(server_->last_header("User-Agent"), "tandemo-helper-updater/1.4.15");
}

TEST_F(UpdaterHttpTest, CertificateAndHostNameChecksStayOn) {
  server_->set("/newer", CannedResponse{200, manifest("1.4.16", "https://d.test/x.exe", "S")});

  // The address is right and only the CA file is missing, so the unknown issuer is the one thing
  // that can make this check fail.
  auto untrusted = inputs({server_->url("/newer")});
  untrusted.ca_file.clear();
  const std::string unknown_ca = check(untrusted);
  EXPECT_EQ(unknown_ca.rfind("error: error sending request", 0), 0u) << unknown_ca;

  // The certificate names localhost only.
  const std::string by_address = "https://127.0.0.1:" + std::to_string(server_->port()) + "/newer";
  // The CA file is back in place here, which leaves the host name as the only mismatch.
  const std::string wrong_name = check(inputs({by_address}));
  EXPECT_EQ(wrong_name.rfind("error: error sending request", 0), 0u) << wrong_name;

  // The dangerous switches turn exactly those checks off.
  auto lax = inputs({by_address});
  // Both faults are present at once, an unknown issuer and a wrong name, so each of the two
  // switches has something to turn off.
  lax.ca_file.clear();
  lax.settings.dangerous_accept_invalid_certs = true;
  lax.settings.dangerous_accept_invalid_hostnames = true;
  EXPECT_EQ(check(lax), "update 1.4.16 https://d.test/x.exe");
}

TEST_F(UpdaterHttpTest, PlainHttpEndpointsAndInstallersNeedTheInsecureSwitch) {
  // Built without certificates, this server speaks plain HTTP. It is separate from the shared one
  // and starts with no requests, which the empty header check further down relies on.
  test::LocalHttpServer plain;
  const std::string installer = "MZ plain";
  const auto file = dir_->path() / "plain.exe";
  test::write_file(file, installer);
  plain.set("/files/plain.exe", CannedResponse{200, installer, "application/octet-stream"});
  const std::string signature = key_->sign(file, "version:1.4.16");
  plain.set("/latest.json",
            CannedResponse{200, manifest("1.4.16", plain.url("/files/plain.exe"), signature)});

  // An insecure endpoint is turned down while the updater is being built, before there is anything
  // to call check() on.
  auto strict = Updater::build(inputs({plain.url("/latest.json")}));
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");

  // An https manifest that names a plain http installer: the download is refused before any
  // request reaches the plain server, unless the insecure switch is on.
  server_->set("/manifests/plain.json",
               CannedResponse{200, manifest("1.4.16", plain.url("/files/plain.exe"), signature)});
  // Building and checking succeed because the endpoint itself is https; the address of the
  // installer is only known from the manifest, so it is download() that has to refuse it.
  auto updater = Updater::build(inputs({server_->url("/manifests/plain.json")}));
  ASSERT_TRUE(updater.ok());
  auto update = updater->check();
  ASSERT_TRUE(update.ok() && update->has_value());
  auto refused = updater->download(**update);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "error sending request for url (" +
                                         plain.url("/files/plain.exe") + "): refused to fetch " +
                                         plain.url("/files/plain.exe") +
                                         ": updates travel over https only");
  // An empty value shows that no request has arrived. This must stay ahead of the insecure check
  // below, which does contact the plain server.
  EXPECT_EQ(plain.last_header("User-Agent"), "");

  auto insecure = inputs({plain.url("/latest.json")});
  insecure.settings.dangerous_insecure_transport_protocol = true;
  EXPECT_EQ(check(insecure), "update 1.4.16 " + plain.url("/files/plain.exe"));

  // The switch is needed a second time for the other path: an https manifest whose installer is
  // fetched over plain http.
  auto lax = inputs({server_->url("/manifests/plain.json")});
  lax.settings.dangerous_insecure_transport_protocol = true;
  auto fetched = check_and_download(lax);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(fetched->installer.bytes(), test::to_bytes(installer));
  // Requests carry the Accept and User-Agent headers and nothing that changes the body.
  EXPECT_FALSE(plain.last_request_had_header("Accept-Encoding"));
  EXPECT_EQ(plain.last_header("User-Agent"), "tandemo-helper-updater/1.4.15");
}

TEST_F(UpdaterHttpTest, DownloadVerifiesTheInstaller) {
  // At 300002 bytes the body is large enough to be likely to arrive in several pieces, which gives
  // the progress callback something to add up.
  const std::string installer = "MZ" + std::string(300000, 'i');
  const std::string manifest_url =
      publish("good.exe", installer, "1.4.16", "timestamp:1\tversion:1.4.16");
  auto updater = Updater::build(inputs({manifest_url}));
  ASSERT_TRUE(updater.ok());
  auto update = updater->check();
  ASSERT_TRUE(update.ok() && update->has_value())
      << (update.ok() ? "none" : update.error().message);
  size_t received = 0;
  std::optional<uint64_t> announced;
  bool finished = false;
  // The first callback gets the size of each piece, not a running total, so the test sums the
  // pieces and expects 300002. The total is optional, and here it has to be known and equal to the
  // same number. The second callback reports the end.
  auto verified = updater->download(**update, {[&](size_t chunk, std::optional<uint64_t> total) {
                                                 received += chunk;
                                                 announced = total;
                                               },
                                               [&] { finished = true; }});
  ASSERT_TRUE(verified.ok()) << verified.error().message;
  EXPECT_EQ(verified->bytes(), test::to_bytes(installer));
  EXPECT_EQ(received, installer.size());
  EXPECT_EQ(announced, installer.size());
  EXPECT_TRUE(finished);
  // Checks ask for application/json; this value shows that the last request was the download and
  // that it asked for raw bytes.
  EXPECT_EQ(server_->last_header("Accept"), "application/octet-stream");

  // What the update cycle keeps until it installs.
  PendingUpdate pending{**update, std::move(*verified)};
  EXPECT_EQ(pending.update.version, "1.4.16");
  EXPECT_EQ(pending.installer.bytes().size(), installer.size());
}

TEST_F(UpdaterHttpTest, DownloadFailures) {
  // No check is made in this test, so the endpoint is not contacted. The update descriptions are
  // filled in by hand, which lets each case change a single field.
  auto updater = Updater::build(inputs({server_->url("/unused")}));
  ASSERT_TRUE(updater.ok());
  const auto download = [&](const std::string& url, const std::string& signature,
                            const std::string& version) {
    UpdateDescription update;
    update.version = version;
    update.download_url = url;
    update.signature = signature;
    auto result = updater->download(update);
    return result.ok() ? std::string("verified") : result.error().message;
  };

  const auto file = dir_->path() / "installer.exe";
  test::write_file(file, "MZ real bytes");
  // One signature serves all the cases. It covers the bytes "MZ real bytes" and carries version
  // 1.4.16 in its trusted comment.
  const std::string signature = key_->sign(file, "version:1.4.16");
  server_->set("/files/real.exe", CannedResponse{200, "MZ real bytes", "application/octet-stream"});
  // The same length as the signed file, 13 bytes, so a size comparison could not tell the two
  // apart and only the signature can.
  server_->set("/files/swapped.exe",
               CannedResponse{200, "MZ evil bytes", "application/octet-stream"});
  server_->set("/files/broken.exe", CannedResponse{500, "boom", "text/plain"});
  server_->set("/files/cut.exe",
               CannedResponse{200, "MZ real bytes", "application/octet-stream", true});

  // The control case: with the same helper and signature a good download passes, so each failure
  // below comes from the one thing that was changed.
  EXPECT_EQ(download(server_->url("/files/real.exe"), signature, "1.4.16"), "verified");
  EXPECT_EQ(download(server_->url("/files/gone.exe"), signature, "1.4.16"),
            "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(download(server_->url("/files/broken.exe"), signature, "1.4.16"),
            "`Download request failed with status: 500 Internal Server Error`");
  EXPECT_EQ(download(server_->url("/files/cut.exe"), signature, "1.4.16")
                .rfind("error reading response body for url", 0),
            0u);
  EXPECT_EQ(download(server_->url("/files/swapped.exe"), signature, "1.4.16"),
            "The signature verification failed");
  // Bytes and signature match here. Only the announced version differs from the signed one, which
  // is how an old but properly signed release offered under a higher number gets caught.
  EXPECT_EQ(download(server_->url("/files/real.exe"), signature, "1.4.17"),
            "The update was signed for version 1.4.16 but the update endpoint announced version "
            "1.4.17. The endpoint response may have been tampered with to force installing a "
            "different release.");
}

// Points TMPDIR somewhere else for one scope, and puts the old value back.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::filesystem::path& dir) {
    // The value is copied into a string at once, because the pointer from getenv may no longer be
    // valid after the setenv below.
    if (const char* old = getenv("TMPDIR"))
      saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    // A variable that was unset is unset again rather than left empty, since programs can tell the
    // two apart.
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // A copy would put the old value back a second time, possibly in the middle of another scope.
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  // Empty when TMPDIR was not set; a variable set to an empty string is kept as an empty string.
  std::optional<std::string> saved_;
};

TEST_F(UpdaterHttpTest, InstallOnLinuxReportsAnErrorAndWritesNothing) {
  auto fetched =
      check_and_download(inputs({publish("setup.exe", "MZ setup", "1.4.16", "version:1.4.16")}));
  ASSERT_TRUE(fetched.has_value());

  test::TempDir temp;
  bool cleaned_up = false;
  auto launcher = make_platform_installer_launcher();
  // Called on the spot, so that TMPDIR is changed for the install alone and restored before the
  // checks below.
  auto installed = [&] {
    ScopedTmpdir tmpdir(temp.path());
    return fetched->updater.install(fetched->update, fetched->installer, *launcher,
                                    [&] { cleaned_up = true; });
  }();

  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().message.find("Linux"), std::string::npos);
  // The callback must not run for an install that cannot start, or the program would have cleaned
  // up after itself and still be running.
  EXPECT_FALSE(cleaned_up);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A launcher that accepts, so the preparation steps of a Windows install can be seen.
class RecordingLauncher : public InstallerLauncher {
 public:
  // Accepts any kind, so that install() goes on to write the file and build the command.
  Result<void> can_launch(InstallerKind) const override { return {}; }
  // Keeps a copy of the command and then reports an error, so nothing is started. That is why the
  // test below expects install() to fail even though each step before the launch went well.
  Result<void> launch(const InstallCommand& command) override {
    launched = command;
    return make_error("recorded");
  }
  std::optional<InstallCommand> launched;
};

TEST_F(UpdaterHttpTest, InstallWritesTheVerifiedInstallerAndBuildsItsCommand) {
  auto fetched = check_and_download(
      inputs({publish("setup2.exe", "MZ setup two", "1.4.16", "version:1.4.16")}));
  ASSERT_TRUE(fetched.has_value());

  test::TempDir temp;
  bool cleaned_up = false;
  RecordingLauncher launcher;
  auto installed = [&] {
    ScopedTmpdir tmpdir(temp.path());
    return fetched->updater.install(fetched->update, fetched->installer, launcher,
                                    [&] { cleaned_up = true; });
  }();
  EXPECT_FALSE(installed.ok());
  // The cleanup has run although the launch failed, so it does not wait for a launch to succeed.
  EXPECT_TRUE(cleaned_up);
  ASSERT_TRUE(launcher.launched.has_value());
  const std::filesystem::path program = launcher.launched->program;
  EXPECT_EQ(program.filename(), "Tandemo-1.4.16-installer.exe");
  // Two levels up is TMPDIR: the installer sits in a folder of its own, whose name starts with a
  // fixed prefix and ends in a part the test leaves open.
  EXPECT_EQ(program.parent_path().parent_path(), temp.path());
  EXPECT_EQ(program.parent_path().filename().string().rfind("Tandemo-1.4.16-updater-", 0), 0u);
  EXPECT_EQ(test::read_file(program), "MZ setup two");
  // The arguments after /ARGS are those from inputs() without the first, the program name:
  // {"tandemo-helper", "--from-test"} leaves "--from-test".
  EXPECT_EQ(launcher.launched->arguments,
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--from-test"}));

  // A temporary folder that cannot be made.
  auto no_folder = [&] {
    // The parent "missing" does not exist either, so making a single folder inside this path has
    // to fail.
    ScopedTmpdir tmpdir(temp.path() / "missing/deeper");
    return fetched->updater.install(fetched->update, fetched->installer, launcher, nullptr);
  }();
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().message, "failed to create temporary directory");
}

// A server that accepts the request and then sends nothing fails the check or the download once
// the stall limit has passed, instead of holding the update checker for good.
TEST_F(UpdaterHttpTest, ASilentServerFailsAfterTheStallLimit) {
  server_->set("/silent.json",
               CannedResponse{200, manifest("1.4.16", "https://d.test/x", "S"), "application/json",
                              false, std::chrono::milliseconds(4000)});
  auto in = inputs({server_->url("/silent.json")});
  in.stall_limit = std::chrono::seconds(1);
  const std::string outcome = check(in);
  EXPECT_EQ(outcome.rfind("error: error sending request for url (" + server_->url("/silent.json") +
                              "): Operation too slow.",
                          0),
            0u)
      << outcome;
}

// A Debian package built here and installed by dpkg into a package database of the test's own.
// dpkg needs root for that; elsewhere the launcher would ask polkit, which a test cannot answer.
TEST_F(UpdaterHttpTest, DebianPackageIsInstalledWithDpkgUnderTheInstallerName) {
  // The output is compared with its line break, as id prints it.
  if (test::run_process({"id", "-u"}).output != "0\n")
    GTEST_SKIP() << "installing with dpkg needs root";
  const auto tree = dir_->path() / "deb-tree";
  std::filesystem::create_directories(tree / "DEBIAN");
  std::filesystem::create_directories(tree / "usr/share/tandemo-update-test");
  test::write_file(tree / "DEBIAN/control",
                   "Package: tandemo-update-test\nVersion: 1.4.16\nArchitecture: all\n"
                   "Maintainer: Tandemo tests <tests@tandemo.invalid>\nDescription: test\n");
  test::write_file(tree / "usr/share/tandemo-update-test/marker", "1.4.16\n");
  const auto package = dir_->path() / "tandemo-update-test.deb";
  // -Znone stores the contents uncompressed, and --root-owner-group records root as the owner
  // whoever owns the tree.
  const auto built = test::run_process(
      {"dpkg-deb", "--build", "-Znone", "--root-owner-group", tree.string(), package.string()});
  ASSERT_EQ(built.exit_code, 0) << built.output;

  // The identity still says nsis, yet the release is installed as a Debian package: the kind
  // follows the release, not the build that asks for it.
  auto in = inputs({publish("update.deb", test::read_file(package), "1.4.16", "version:1.4.16")});
  auto fetched = check_and_download(std::move(in));
  ASSERT_TRUE(fetched.has_value());

  test::TempDir root;
  // The least that dpkg needs to treat the folder as a package database: the two directories and
  // an empty status file.
  std::filesystem::create_directories(root.path() / "var/lib/dpkg/updates");
  std::filesystem::create_directories(root.path() / "var/lib/dpkg/info");
  test::write_file(root.path() / "var/lib/dpkg/status", "");
  test::TempDir temp;
  // The extra argument keeps dpkg away from the machine's own packages. The status query below has
  // to name the same root, or it would look in the system's database.
  auto launcher = make_platform_installer_launcher({"--root=" + root.path().string()});
  auto installed = [&] {
    ScopedTmpdir tmpdir(temp.path());
    return fetched->updater.install(fetched->update, fetched->installer, *launcher, nullptr);
  }();
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(test::read_file(root.path() / "usr/share/tandemo-update-test/marker"), "1.4.16\n");
  const auto status = test::run_process(
      {"dpkg", "--root=" + root.path().string(), "--status", "tandemo-update-test"});
  EXPECT_NE(status.output.find("Status: install ok installed"), std::string::npos) << status.output;
  // The package was written under the installer name with its own extension.
  bool written = false;
  // Expects each entry in the folder to be an updater folder, so this loop has to come before
  // broken.deb is written into the same place.
  for (const auto& folder : std::filesystem::directory_iterator(temp.path())) {
    EXPECT_EQ(folder.path().filename().string().rfind("Tandemo-1.4.16-updater-", 0), 0u);
    written = std::filesystem::exists(folder.path() / "Tandemo-1.4.16-installer.deb");
  }
  EXPECT_TRUE(written);

  // A package that dpkg refuses: its exit status and its own words become the error.
  test::write_file(temp / "broken.deb", "!<arch>\ndebian-binary   broken");
  // Goes straight to the launcher, because the subject is how a dpkg failure is reported. The file
  // starts like an ar archive but breaks off inside its first header.
  auto refused = launcher->launch(build_install_command(
      {InstallerKind::kDeb, (temp / "broken.deb").string(), InstallMode::kPassive, {}, {}, {}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error().message.rfind("/usr/bin/dpkg exited with status 1: dpkg-split: error: ", 0),
      0u)
      << refused.error().message;
  EXPECT_NE(refused.error().message.find("Errors were encountered while processing"),
            std::string::npos);
  // The output of dpkg spans several lines, and the message has to hold it as one.
  EXPECT_EQ(refused.error().message.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tandemo_helper
