// The release engineers' tool, run as a program against real signed releases.

#include <gtest/gtest.h>

#include "update_fixtures.h"

namespace tandemo_helper {
namespace {

using test::CannedResponse;
using test::run_process;

const std::string kTool =
    std::string(TANDEMO_BINARY_DIR) + "/tools/update_check/tandemo-update-check";

// Keys, certificates and the HTTPS server are made once and shared by all tests of the suite.
// Files and server paths therefore stay from one test to the next, so a new test needs names of
// its own, or it overwrites what another one wrote.
class UpdateCheckToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the certificates and keys are written into the temporary folder, and the
    // server needs the certificates.
    dir_ = new test::TempDir();
    certificates_ = new test::TestCertificates(dir_->path());
    key_ = new test::MinisignKey(dir_->path(), "release");
    other_key_ = new test::MinisignKey(dir_->path(), "other");
    server_ = new test::LocalHttpServer(*certificates_);
    test::write_file(path("pubkey.txt"), key_->pubkey_setting() + "\n");
  }
  static void TearDownTestSuite() {
    // Torn down in the reverse order, so the server goes before its certificates and the folder
    // goes last.
    delete server_;
    delete other_key_;
    delete key_;
    delete certificates_;
    delete dir_;
  }

  static std::string path(const std::string& name) { return (dir_->path() / name).string(); }

  static test::ProcessResult tool(std::vector<std::string> args) {
    // The vector is taken by value, so putting the program in front does not change the caller's
    // list.
    args.insert(args.begin(), kTool);
    return run_process(args);
  }

  // Writes an installer and its signature setting; returns the signature setting.
  static std::string release(const std::string& name, const std::string& bytes,
                             const std::string& trusted_comment,
                             const test::MinisignKey* key = nullptr) {
    // The installer must be on disk first, because sign() is given its path and not its bytes.
    test::write_file(path(name), bytes);
    // Without a key argument the release key signs, the one whose public half is in pubkey.txt.
    // Passing other_key_ gives a signature that is well formed but foreign.
    const std::string signature = (key ? key : key_)->sign(path(name), trusted_comment);
    test::write_file(path(name + ".setting"), signature);
    return signature;
  }

  // A minimal Debian package of the given version; empty when dpkg-deb fails.
  static std::string build_package(const std::string& version) {
    // The version is part of the folder name, so packages of several versions can be built in one
    // test without sharing a tree.
    const auto tree = dir_->path() / ("release-tree-" + version);
    std::filesystem::create_directories(tree / "DEBIAN");
    test::write_file(tree / "DEBIAN/control",
                     "Package: tandemo-helper\nVersion: " + version +
                         "\nArchitecture: amd64\n"
                         "Maintainer: Tandemo tests <tests@tandemo.invalid>\nDescription: test\n");
    // The tests look for this file name again in the published URLs, for example
    // tandemo-helper_1.4.16_amd64.deb.
    const std::string package = path("tandemo-helper_" + version + "_amd64.deb");
    // -Znone skips compression, and --root-owner-group records root as the owner without the test
    // having to run as root.
    const auto built = run_process(
        {"dpkg-deb", "--build", "-Znone", "--root-owner-group", tree.string(), package});
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and the empty path lets the caller stop with its own ASSERT.
    EXPECT_EQ(built.exit_code, 0) << built.output;
    return built.exit_code == 0 ? package : "";
  }

  // An executable whose version resource names the product version, as makensis writes it.
  static std::string windows_installer(const std::string& name, const std::string& version) {
    // Puts a zero byte after each character, which is little-endian UTF-16 as long as the text is
    // ASCII: "1.4" becomes 6 bytes.
    const auto utf16 = [](const std::string& ascii) {
      std::string wide;
      for (const char c : ascii) {
        wide += c;
        wide += '\0';
      }
      return wide;
    };
    // There are no real headers or resource tables, just "MZ", filler, and the key and value as
    // text. "ProductVersion" with its terminator takes 30 bytes, two zero bytes follow, and then
    // comes the version with its own terminator. The filler on both sides means the text has to be
    // found inside other data.
    test::write_file(path(name),
                     "MZ" + std::string(300, 'x') + utf16(std::string("ProductVersion") + '\0') +
                         std::string(2, '\0') + utf16(version + '\0') + std::string(64, 'y'));
    return path(name);
  }

  // Static because SetUpTestSuite runs without a fixture object. The pointers are valid only
  // between SetUpTestSuite and TearDownTestSuite.
  static inline test::TempDir* dir_ = nullptr;
  static inline test::TestCertificates* certificates_ = nullptr;
  static inline test::MinisignKey* key_ = nullptr;
  static inline test::MinisignKey* other_key_ = nullptr;
  static inline test::LocalHttpServer* server_ = nullptr;
};

TEST_F(UpdateCheckToolTest, VerifyPrintsTheOutcomeAndTheInstallerKind) {
  release("setup.exe", "MZ installer", "version:1.4.16");
  release("setup.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi",
          "version:1.4.16");
  // Same bytes and same signed version as setup.exe, so only the key can make the difference.
  release("foreign.exe", "MZ installer", "version:1.4.16", other_key_);
  release("plain.txt", "hello", "version:1.4.16");

  struct Case {
    const char* installer;
    const char* version;
    int exit_code;
    std::string output;
  };
  // A leading "v" in --version is ignored. The wrong version and the foreign key end before
  // "verified" is printed. plain.txt has a good signature, so it prints "verified" and fails only
  // afterwards, when its installer kind cannot be told.
  const Case cases[] = {
      {"setup.exe", "1.4.16", 0, "verified\nnsis\n"},
      {"setup.msi", "v1.4.16", 0, "verified\nmsi\n"},
      {"setup.exe", "1.4.17", 1,
       "error: The update was signed for version 1.4.16 but the update endpoint announced "
       "version 1.4.17. The endpoint response may have been tampered with to force installing a "
       "different release.\n"},
      {"foreign.exe", "1.4.16", 1,
       "error: The signature was created with a different key than the one provided\n"},
      {"plain.txt", "1.4.16", 1, "verified\nerror: invalid updater binary format\n"},
  };
  for (const Case& c : cases) {
    const auto result = tool({"verify", "--pubkey", path("pubkey.txt"), "--signature",
                              path(std::string(c.installer) + ".setting"), "--version", c.version,
                              path(c.installer)});
    // The output is part of the message because the exit code alone would not show which step
    // failed.
    EXPECT_EQ(result.exit_code, c.exit_code) << c.installer << ": " << result.output;
    EXPECT_EQ(result.output, c.output) << c.installer;
  }
}

TEST_F(UpdateCheckToolTest, CheckAManifestFile) {
  // The signature "s" is not a real one. That is enough here, because without --download the tool
  // only compares versions and picks an entry.
  test::write_file(
      path("same.json"),
      R"({"version":"1.4.15","platforms":{"windows-x86_64":{"url":"https://d.test/u","signature":"s"}}})");
  test::write_file(
      path("linux-only.json"),
      R"({"version":"1.4.16","platforms":{"linux-x86_64":{"url":"https://d.test/u","signature":"s"}}})");
  // This manifest has no "platforms" object: its single url at the top level is used for the
  // requested target.
  test::write_file(path("newer.json"),
                   R"({"version":"1.4.16","url":"https://d.test/a.exe","signature":"s"})");

  const auto check = [&](const std::string& manifest, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "check",   "--pubkey", path("pubkey.txt"), "--manifest",       path(manifest), "--target",
        "windows", "--arch",   "x86_64",           "--installer-type", "nsis"};
    args.insert(args.end(), extra.begin(), extra.end());
    return tool(args);
  };
  // Without --current the tool assumes an installed version of its own. As 1.4.15 is no update and
  // 1.4.16 is one, that version is at least 1.4.15 and below 1.4.16; if it moves out of this
  // range, the two manifests have to move with it.
  EXPECT_EQ(check("same.json").output, "no update\n");
  EXPECT_EQ(check("newer.json").output, "update 1.4.16 https://d.test/a.exe\n");
  // An equal version is no update. In the next case the installed 1.5.0 is newer than the offered
  // 1.4.16, which counts as an update only because of --allow-downgrades.
  EXPECT_EQ(check("newer.json", {"--current", "1.4.16"}).output, "no update\n");
  EXPECT_EQ(check("newer.json", {"--current", "1.5.0", "--allow-downgrades"}).output,
            "update 1.4.16 https://d.test/a.exe\n");
  // The message lists the entries in the order they are tried: first the one with the installer
  // type, then the plain target and architecture.
  const auto missing = check("linux-only.json");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output,
            "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
            "were found in the response `platforms` object\n");
  // The address is refused for its scheme, so nothing has to listen on that port.
  const auto insecure = tool(
      {"check", "--pubkey", path("pubkey.txt"), "--manifest", "http://localhost:1/latest.json"});
  EXPECT_EQ(insecure.output,
            "error: The configured updater endpoint must use a secure protocol like `https`.\n");
}

TEST_F(UpdateCheckToolTest, CheckDownloadAndShowTheCommandFromAServer) {
  // The bytes served below must be the very ones signed here, or the download would not verify.
  const std::string installer = "MZ" + std::string(5000, 'x');
  const std::string signature =
      release("Tandemo_1.4.16_x64-setup.exe", installer,
              "timestamp:1\tfile:Tandemo_1.4.16_x64-setup.exe\tversion:1.4.16");
  server_->set("/dl/setup.exe", CannedResponse{200, installer, "application/octet-stream"});
  // The manifest says "v1.4.16" while the output below says 1.4.16: the "v" is removed before
  // printing.
  server_->set(
      "/latest.json",
      CannedResponse{200, R"({"version":"v1.4.16","platforms":{"windows-x86_64":{"url":")" +
                              server_->url("/dl/setup.exe") + R"(","signature":")" + signature +
                              R"("}}})"});
  // Nothing is registered under /dl/gone.exe, so the manifest itself is fine and only the download
  // fails.
  server_->set("/broken.json",
               CannedResponse{200, R"({"version":"1.4.16","url":")" + server_->url("/dl/gone.exe") +
                                       R"(","signature":")" + signature + R"("})"});

  // The server's certificate comes from the test's own authority, so the tool has to be given that
  // authority's file.
  const auto run = [&](const std::string& manifest_path) {
    return tool({"check", "--pubkey", path("pubkey.txt"), "--manifest", server_->url(manifest_path),
                 "--target", "windows", "--arch", "x86_64", "--installer-type", "nsis",
                 "--require-signed-version", "--download", "--ca-file",
                 certificates_->ca_file.string()});
  };
  const auto result = run("/latest.json");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Each step prints its line when it is done, so this head shows the order: update found,
  // download verified, command shown.
  const std::string expected_head =
      "update 1.4.16 " + server_->url("/dl/setup.exe") + "\nverified\ncommand:\n";
  // Has to be an ASSERT: if the output were shorter than the head, the substr below would throw.
  ASSERT_EQ(result.output.substr(0, expected_head.size()), expected_head) << result.output;
  const std::string command = result.output.substr(expected_head.size());
  // The path in front of this depends on the machine, so the comparison starts at the folder's
  // suffix, whose X characters are printed as they stand. The file is named after the version and
  // not after the URL, which ends in setup.exe.
  EXPECT_NE(command.find("-updater-XXXXXX/Tandemo-1.4.16-installer.exe\n/P\n/UPDATE\n/R\n/ARGS\n"),
            std::string::npos)
      << command;

  const auto broken = run("/broken.json");
  EXPECT_EQ(broken.exit_code, 1);
  // The update line is already out when the download fails, and neither "verified" nor a command
  // follows it.
  EXPECT_EQ(broken.output, "update 1.4.16 " + server_->url("/dl/gone.exe") +
                               "\nerror: `Download request failed with status: 404 Not Found`\n");
}

TEST_F(UpdateCheckToolTest, UsageErrorsEndInAnErrorLine) {
  // --pubkey is the last argument, so there is nothing left to take as its value.
  const auto result = tool({"verify", "--pubkey"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("error: --pubkey needs a value"), std::string::npos)
      << result.output;
}

// The release command's output, published on a server, passes the check exactly as the helper
// will do it: the manifest names the package under the packaged build's own entry, and the
// package verifies against the release key.
TEST_F(UpdateCheckToolTest, ReleaseScriptOutputPassesTheCheckWithDownload) {
  // Stops here if the package could not be built, since the script would then fail for a reason
  // that has nothing to do with it.
  const std::string package = build_package("1.4.16");
  ASSERT_FALSE(package.empty());

  const std::string out = path("published");
  // --url-base has to match the paths registered below, because the script writes the package's
  // address into the manifest from it.
  const auto released = run_process(
      {"bash", std::string(TANDEMO_SOURCE_DIR) + "/scripts/release.sh", "--secret-key",
       key_->secret_key_file().string(), "--public-key", key_->public_key_file().string(),
       "--url-base", server_->url("/downloads"), "--out", out, "--package", package});
  ASSERT_EQ(released.exit_code, 0) << released.output;
  for (const char* name : {"latest.json", "tandemo-helper_1.4.16_amd64.deb"}) {
    // Both files are served as application/json, the package too; the check does not depend on the
    // content type.
    server_->set(std::string("/downloads/") + name,
                 CannedResponse{200, test::read_file(out + "/" + name), "application/json"});
  }

  // No --target or --arch: the tool falls back to linux-x86_64, as the error text at the end of
  // this test shows.
  const auto result = tool({"check", "--pubkey", path("pubkey.txt"), "--manifest",
                            server_->url("/downloads/latest.json"), "--installer-type", "deb",
                            "--require-signed-version", "--download", "--ca-file",
                            certificates_->ca_file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::string expected_head = "update 1.4.16 " +
                                    server_->url("/downloads/tandemo-helper_1.4.16_amd64.deb") +
                                    "\nverified\ncommand:\ndpkg\n--install\n";
  ASSERT_EQ(result.output.substr(0, expected_head.size()), expected_head) << result.output;
  // The suffix follows the installer type: .deb here, .exe for nsis.
  EXPECT_NE(result.output.find("-updater-XXXXXX/Tandemo-1.4.16-installer.deb\n"), std::string::npos)
      << result.output;

  // The manifest carries the version, a publication date and only the packaged build's entry.
  const std::string manifest = test::read_file(out + "/latest.json");
  // These compare raw text, including the space after each colon, so a change in how the script
  // lays out its JSON shows up here.
  EXPECT_NE(manifest.find("\"version\": \"1.4.16\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"pub_date\": \""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"linux-x86_64-deb\""), std::string::npos) << manifest;
  // A build without the packaged type finds no entry of its own.
  const auto unpackaged = tool({"check", "--pubkey", path("pubkey.txt"), "--manifest",
                                out + "/latest.json", "--installer-type", ""});
  // An empty type leaves only the plain entry to look for. There is no fallback the other way,
  // from linux-x86_64 to linux-x86_64-deb. This call also reads the manifest from a path instead
  // of a URL.
  EXPECT_EQ(unpackaged.output,
            "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
            "response `platforms` object\n");
}

// One package per Debian release: the manifest lists each under its release's entry, and
// linux-x86_64-deb, which builds that look up no release read, is the Debian 12 package.
TEST_F(UpdateCheckToolTest, ReleaseScriptListsAPackagePerRelease) {
  // The part after '+' names the Debian release, so the two packages differ in nothing but that
  // suffix.
  const std::string deb12 = build_package("1.4.18+deb12");
  const std::string deb13 = build_package("1.4.18+deb13");
  ASSERT_FALSE(deb12.empty());
  ASSERT_FALSE(deb13.empty());
  const std::string out = path("per-release");
  // The host is made up and is never contacted: the manifest is read from the output folder, and
  // the checks below run without --download.
  const auto released =
      run_process({"bash", std::string(TANDEMO_SOURCE_DIR) + "/scripts/release.sh", "--secret-key",
                   key_->secret_key_file().string(), "--public-key",
                   key_->public_key_file().string(), "--url-base", "https://tandemo.test/downloads",
                   "--out", out, "--package", deb12, "--package", deb13});
  ASSERT_EQ(released.exit_code, 0) << released.output;

  // The common start of the expected lines; for deb13 the whole is this followed by
  // "deb13_amd64.deb".
  const std::string base = "update 1.4.18 https://tandemo.test/downloads/tandemo-helper_1.4.18+";
  struct Case {
    const char* system_release;
    std::string expected;
  };
  for (const Case& c :
       {Case{"deb13", base + "deb13_amd64.deb"}, Case{"deb12", base + "deb12_amd64.deb"},
        Case{"", base + "deb12_amd64.deb"}}) {
    std::vector<std::string> args = {"check",      "--pubkey",           path("pubkey.txt"),
                                     "--manifest", out + "/latest.json", "--installer-type",
                                     "deb"};
    // For the empty case the option is left out altogether, which is how a build that knows no
    // release asks, rather than passed with an empty value.
    if (*c.system_release != '\0') {
      args.push_back("--system-release");
      args.push_back(c.system_release);
    }
    const auto result = tool(args);
    // Compares only the start of the output, up to the end of the package name, so later lines
    // would not matter.
    EXPECT_EQ(result.output.substr(0, c.expected.size()), c.expected)
        << c.system_release << ": " << result.output;
  }

  // Two packages of one release cannot both be its entry.
  const auto twice =
      run_process({"bash", std::string(TANDEMO_SOURCE_DIR) + "/scripts/release.sh", "--secret-key",
                   key_->secret_key_file().string(), "--url-base", "https://tandemo.test/downloads",
                   "--out", path("twice"), "--package", deb13, "--package", deb13});
  // The same file given twice is enough, as both fall under deb13. The message is checked as well,
  // because a non-zero exit could have other causes.
  EXPECT_NE(twice.exit_code, 0);
  EXPECT_NE(twice.output.find("two packages for the same release (deb13)"), std::string::npos)
      << twice.output;
}

// With a Windows installer the release also lists it as the "windows-x86_64" entry: a Windows
// build downloads and verifies it and would start it with the updater's command line, while the
// Linux build still finds its package. An installer of another version is refused.
TEST_F(UpdateCheckToolTest, ReleaseScriptAddsTheWindowsInstaller) {
  const std::string package = build_package("1.4.17");
  ASSERT_FALSE(package.empty());
  const std::string installer = windows_installer("tandemo-helper_1.4.17_x64-setup.exe", "1.4.17");
  const std::string out = path("published-windows");
  // Both runs use the same package, keys and output folder, so the Windows installer is the only
  // thing that changes between them.
  const auto release = [&](const std::string& windows) {
    return run_process({"bash", std::string(TANDEMO_SOURCE_DIR) + "/scripts/release.sh",
                        "--secret-key", key_->secret_key_file().string(), "--public-key",
                        key_->public_key_file().string(), "--url-base", server_->url("/windows"),
                        "--out", out, "--package", package, "--windows-installer", windows});
  };
  const auto released = release(installer);
  ASSERT_EQ(released.exit_code, 0) << released.output;
  // Published under /windows/, apart from the /downloads/ paths of the earlier release test,
  // because both share one server and both have a latest.json.
  for (const char* name :
       {"latest.json", "tandemo-helper_1.4.17_x64-setup.exe", "tandemo-helper_1.4.17_amd64.deb"}) {
    server_->set(std::string("/windows/") + name,
                 CannedResponse{200, test::read_file(out + "/" + name), "application/json"});
  }

  // The tool prints the command instead of running it, so the Windows case can be checked on a
  // Linux machine as well.
  const auto check = [&](const std::string& target, const std::string& type) {
    return tool({"check", "--pubkey", path("pubkey.txt"), "--manifest",
                 server_->url("/windows/latest.json"), "--target", target, "--installer-type", type,
                 "--current", "1.4.16", "--require-signed-version", "--download", "--ca-file",
                 certificates_->ca_file.string()});
  };
  const auto windows = check("windows", "nsis");
  EXPECT_EQ(windows.exit_code, 0) << windows.output;
  const std::string expected_head = "update 1.4.17 " +
                                    server_->url("/windows/tandemo-helper_1.4.17_x64-setup.exe") +
                                    "\nverified\ncommand:\n";
  ASSERT_EQ(windows.output.substr(0, expected_head.size()), expected_head) << windows.output;
  // The same installer arguments as in the check against the hand-written manifest, so the
  // script's entry leads to the same start command.
  EXPECT_NE(windows.output.find("-installer.exe\n/P\n/UPDATE\n/R\n/ARGS\n"), std::string::npos)
      << windows.output;
  // The same manifest must serve both systems: adding the Windows entry may not take the package's
  // entry away.
  const auto on_linux = check("linux", "deb");
  EXPECT_EQ(on_linux.exit_code, 0) << on_linux.output;
  EXPECT_NE(on_linux.output.find("tandemo-helper_1.4.17_amd64.deb\nverified\n"), std::string::npos)
      << on_linux.output;
  const std::string manifest = test::read_file(out + "/latest.json");
  EXPECT_NE(manifest.find("\"windows-x86_64\": {"), std::string::npos) << manifest;

  // The file name carries no version, so the 1.4.16 in the message can only come from the version
  // text inside the file. The package is 1.4.17, and the script refuses the pair.
  const auto mismatched = release(windows_installer("stale_x64-setup.exe", "1.4.16"));
  EXPECT_NE(mismatched.exit_code, 0);
  EXPECT_NE(mismatched.output.find("error: the Windows installer is version 1.4.16, the package "
                                   "1.4.17"),
            std::string::npos)
      << mismatched.output;
}

}  // namespace
}  // namespace tandemo_helper
