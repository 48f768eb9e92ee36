/*
 * Checks how downloaded bytes become an installer run: the bytes are recognised as NSIS, MSI or
 * Debian, directly or inside a zip archive, then a file name is chosen and a command line is
 * built. Recognition tests mostly go through one helper that flattens the result to text, so a
 * success and an error message compare the same way. The program also replaces the global
 * allocator, which affects every test linked into it, not only the one about oversized archive
 * entries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "update/base64.h"
#include "update/install_command.h"
#include "update/installer_format.h"
#include "update/updater.h"
#include "update_fixtures.h"

// This test program refuses any single allocation above 1 GiB, as a machine short of memory
// would, so that code sizing a buffer from what its input claims fails here instead of passing
// on a machine that overcommits memory.
constexpr std::size_t kLargestAllocation = std::size_t{1} << 30;

// Exactly 1 GiB is still granted, since the comparison is strict. The library's array form of new
// forwards here, so vectors and array allocations meet the same limit.
void* operator new(std::size_t size) {
  if (size > kLargestAllocation)
    throw std::bad_alloc();
  // malloc(0) may return null, which would be mistaken for exhausted memory below, so an empty
  // request asks for one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

// GCC pairs operator delete with the library's operator new and warns about free() here; the
// replacement above allocates with malloc, so free() is the match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
  std::free(memory);
}

// The compiler may call the sized form instead of the plain one, so both are replaced and both
// release with free().
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace tandemo_helper {
namespace {

using test::TempDir;

// Gives the kind's name, followed by " from " and the entry name when the installer came out of an
// archive, as in "msi from Tandemo_x64.msi". A refusal gives the bare error message.
std::string kind_or_error(const std::vector<uint8_t>& bytes) {
  auto recognised = recognise_installer(bytes, true);
  if (!recognised)
    return recognised.error().message;
  std::string out = installer_kind_name(recognised->kind);
  if (recognised->from_archive)
    out += " from " + recognised->archive_entry;
  return out;
}

// Takes int values so that bytes such as 0xD0 can stand in braces without a narrowing error where
// char is signed; each is then cut to one byte. The tail is appended unchanged.
std::vector<uint8_t> bytes_of(std::initializer_list<int> values, const std::string& tail = "") {
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A zip archive of (name, content) pairs, in this order.
std::vector<uint8_t> make_zip(const TempDir& dir, const std::string& archive,
                              const std::vector<std::pair<std::string, std::string>>& files) {
  return test::write_zip(dir / archive, files);
}

TEST(InstallerFormat, RecognisesByFirstBytes) {
  EXPECT_EQ(kind_or_error(test::to_bytes("MZ\x90")), "nsis");
  // Two bytes are enough for this kind, while the single `M` below is not.
  EXPECT_EQ(kind_or_error(test::to_bytes("MZ")), "nsis");
  // All eight signature bytes must be present; the next case has only the first four and is
  // refused.
  EXPECT_EQ(kind_or_error(bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0})), "msi");
  EXPECT_EQ(kind_or_error(bytes_of({0xD0, 0xCF, 0x11, 0xE0})), "invalid updater binary format");
  EXPECT_EQ(kind_or_error(test::to_bytes("M")), "invalid updater binary format");
  EXPECT_EQ(kind_or_error({}), "invalid updater binary format");
  EXPECT_EQ(kind_or_error(test::to_bytes("#!/bin/sh\n")), "invalid updater binary format");
  // This is the mark of a zip central directory record, not of a local file header, so it does not
  // count as the start of an archive.
  EXPECT_EQ(kind_or_error(test::to_bytes("PK\x01\x02")), "invalid updater binary format");
  // A Debian package: an ar archive whose first member is debian-binary.
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>\ndebian-binary   1700000000  0     0     ")),
            "deb");
  // The ar name field is 16 bytes wide. The 13-letter name may be padded with three spaces, or
  // closed with a slash and two spaces as here.
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>\ndebian-binary/  ")), "deb");
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>\ncontrol.tar.xz  ")),
            "invalid updater binary format");
  // The field stops after 13 bytes, so the padding that would prove the name complete is absent.
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>\ndebian-binary")),
            "invalid updater binary format");
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>\ndebian-binaryX ")),
            "invalid updater binary format");
  // The newline belongs to the eight-byte ar mark; without it the input is no archive, even with a
  // correct name after it.
  EXPECT_EQ(kind_or_error(test::to_bytes("!<arch>debian-binary   ")),
            "invalid updater binary format");
}

TEST(InstallerFormat, ZipArchivesAreSearchedInOrderForTheFirstInstaller) {
  TempDir dir;
  const auto nsis = make_zip(dir, "a.zip",
                             {{"README.txt", "read me"},
                              {"bin/Tandemo_1.4.16_x64-setup.exe", "MZ!"},
                              {"Tandemo.msi", "msi"}});
  // The text file is passed over and the .exe is taken because it comes before the .msi. The
  // result carries the full entry name and the extracted content, not the archive itself.
  auto recognised = recognise_installer(nsis, true);
  ASSERT_TRUE(recognised.ok()) << recognised.error().message;
  EXPECT_EQ(recognised->kind, InstallerKind::kNsis);
  EXPECT_EQ(recognised->archive_entry, "bin/Tandemo_1.4.16_x64-setup.exe");
  EXPECT_EQ(recognised->archive_bytes, test::to_bytes("MZ!"));

  // The content "m" is no MSI file, so inside an archive the kind follows from the entry's
  // extension.
  EXPECT_EQ(kind_or_error(make_zip(dir, "b.zip", {{"notes.txt", "x"}, {"Tandemo_x64.msi", "m"}})),
            "msi from Tandemo_x64.msi");
  // None of the three names ends in a lower-case `.exe` or `.msi`: the first differs in case, the
  // second has no dot, the third has another last extension.
  EXPECT_EQ(
      kind_or_error(make_zip(dir, "c.zip", {{"setup.EXE", "x"}, {"exe", "y"}, {"a.exe.txt", "z"}})),
      "binary for the current target not found in the archive");
}

TEST(InstallerFormat, AnArchivedInstallerKeepsOnlyTheLastPartOfItsName) {
  UpdateDescription update;
  update.app_name = "Tandemo";
  update.version = "1.4.16";
  const std::pair<const char*, const char*> cases[] = {
      {"setup.exe", "setup.exe"},           {"bin/Tandemo_x64-setup.exe", "Tandemo_x64-setup.exe"},
      {"../../evil.exe", "evil.exe"},       {"..\\..\\Windows\\evil.msi", "evil.msi"},
      {"/abs/path/setup.msi", "setup.msi"},
  };
  // Both slash and backslash separate parts, so `..\..\Windows\evil.msi` becomes `evil.msi` and no
  // entry can name a place outside the target directory. The kind stays NSIS even for .msi
  // entries, which shows that the name comes from the entry alone.
  for (const auto& [entry, name] : cases) {
    RecognisedInstaller archived;
    archived.kind = InstallerKind::kNsis;
    archived.from_archive = true;
    archived.archive_entry = entry;
    EXPECT_EQ(installer_file_name(update, archived), name) << entry;
  }
  // Without an archive entry the name is put together from application name, version and the
  // extension of the kind.
  RecognisedInstaller direct;
  direct.kind = InstallerKind::kMsi;
  EXPECT_EQ(installer_file_name(update, direct), "Tandemo-1.4.16-installer.msi");
}

TEST(InstallerFormat, DamagedArchivesAreRefusedWithTheArchiveError) {
  TempDir dir;
  auto archive = make_zip(dir, "d.zip", {{"setup.exe", std::string(4000, 'x')}});
  // Sixty bytes cannot include the directory at the end of the archive, so opening it fails.
  const std::string truncated =
      kind_or_error(std::vector<uint8_t>(archive.begin(), archive.begin() + 60));
  EXPECT_EQ(truncated.rfind("invalid Zip archive: ", 0), 0u) << truncated;

  // A corrupted compressed payload fails when the installer is extracted.
  auto corrupted = archive;
  // A local header takes 30 bytes and `setup.exe` nine more, so without extra fields the data
  // starts at 39. Damage that runs past a short payload can hit header fields too, which is why
  // either prefix passes below.
  for (size_t i = 40; i < 60; ++i)
    corrupted[i] ^= 0x5A;
  const std::string message = kind_or_error(corrupted);
  EXPECT_TRUE(message.rfind("invalid Zip archive: ", 0) == 0 ||
              message.rfind("unsupported Zip archive: ", 0) == 0)
      << message;
}

TEST(InstallerFormat, AnEntryClaimingMoreThanTheArchiveCanHoldGetsNoBufferOfThatSize) {
  // Found by fuzzing: a 206-byte archive whose .msi entry claims an inflated size of 4 GiB.
  const auto archive = base64_decode(
      "UEsDBBQAAAAIAAdcjl0yT64GDwBvXzEuNC4xNl94NjRfZW4tVVMubXN5u3Be8MHCjVIPGUbBiAQAULtwXvDBwo1SDxlG"
      "wYgEAFBLAQIUAxQAAAAIAAdcjl0yT64GDwIAAAAAAIscAAAAAAAAAAAAAACAAQAAAABUYW5kZW1vXjEuNC4xNl94NjRf"
      "ZW4tVVMubXNpUEsFBgAAAAABAAEASgAAAEkAAAAAAA==");
  ASSERT_TRUE(archive.ok());
  // A buffer of the claimed size would exceed the limit in operator new and end the test with
  // std::bad_alloc. The expected outcome is an ordinary archive error.
  const std::string outcome = kind_or_error(*archive);
  EXPECT_EQ(outcome.rfind("invalid Zip archive: ", 0), 0u) << outcome;
}

TEST(InstallCommand, NsisAndMsiCommandLinesPerMode) {
  struct Case {
    InstallerKind kind;
    InstallMode mode;
    std::vector<std::string> installer_args;
    std::optional<std::string> system_root;
    std::string program;
    std::vector<std::string> arguments;
  };
  // The second argument has a space and a trailing backslash, the hard case for quoting: the
  // backslash is doubled, or it would escape the closing quote.
  const std::vector<std::string> forwarded = {"--minimized", "C:\\Users\\Ann Lee\\"};
  // The two kinds order their extra arguments differently: NSIS takes them after the forwarded
  // ones, MSI before AUTOLAUNCHAPP. With NSIS, `/R` is absent in the basic mode. For MSI the
  // forwarded arguments become one property value, so each inner quote is doubled: `"C:\Users\Ann
  // Lee\\"` turns into `""C:\Users\Ann Lee\\""`. A known system root gives the full path of
  // msiexec, otherwise the bare name is used.
  const Case cases[] = {
      {InstallerKind::kNsis,
       InstallMode::kPassive,
       {},
       std::nullopt,
       "C:\\T\\setup.exe",
       {"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "\"C:\\Users\\Ann Lee\\\\\""}},
      {InstallerKind::kNsis,
       InstallMode::kQuiet,
       {"/D=x"},
       std::nullopt,
       "C:\\T\\setup.exe",
       {"/S", "/UPDATE", "/R", "/ARGS", "--minimized", "\"C:\\Users\\Ann Lee\\\\\"", "/D=x"}},
      {InstallerKind::kNsis,
       InstallMode::kBasicUi,
       {},
       std::nullopt,
       "C:\\T\\setup.exe",
       {"/UPDATE", "/ARGS", "--minimized", "\"C:\\Users\\Ann Lee\\\\\""}},
      {InstallerKind::kMsi,
       InstallMode::kPassive,
       {},
       "C:\\Windows",
       "C:\\Windows\\System32\\msiexec.exe",
       {"/i", "C:\\T\\setup.exe", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
        "LAUNCHAPPARGS=\"--minimized \"\"C:\\Users\\Ann Lee\\\\\"\"\""}},
      {InstallerKind::kMsi,
       InstallMode::kQuiet,
       {"REBOOT=ReallySuppress"},
       std::nullopt,
       "msiexec.exe",
       {"/i", "C:\\T\\setup.exe", "/quiet", "/promptrestart", "REBOOT=ReallySuppress",
        "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--minimized \"\"C:\\Users\\Ann Lee\\\\\"\"\""}},
      {InstallerKind::kMsi,
       InstallMode::kBasicUi,
       {},
       std::nullopt,
       "msiexec.exe",
       {"/i", "C:\\T\\setup.exe", "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True",
        "LAUNCHAPPARGS=\"--minimized \"\"C:\\Users\\Ann Lee\\\\\"\"\""}},
  };
  for (const Case& c : cases) {
    const InstallCommand command = build_install_command(
        {c.kind, "C:\\T\\setup.exe", c.mode, c.installer_args, forwarded, c.system_root});
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(command.arguments, c.arguments) << installer_kind_name(c.kind);
  }
}

TEST(InstallCommand, AnMsiPathWithSpacesStaysOneArgument) {
  const std::string path = "C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\Tandemo-1.4.16-installer.msi";
  const InstallCommand msi = build_install_command(
      {InstallerKind::kMsi, path, InstallMode::kPassive, {}, {}, std::nullopt});
  // The next check reads index 1, so a shorter list has to stop the test here.
  ASSERT_GE(msi.arguments.size(), 2u);
  EXPECT_EQ(msi.arguments[1], "\"" + path + "\"");
  // The installer itself is the program the shell opens, not an argument: it stays as it is.
  const InstallCommand nsis = build_install_command(
      {InstallerKind::kNsis, path, InstallMode::kPassive, {}, {}, std::nullopt});
  EXPECT_EQ(nsis.program, path);
}

TEST(InstallCommand, DebianPackageGoesToThePackageManager) {
  InstallCommandInputs inputs;
  inputs.kind = InstallerKind::kDeb;
  inputs.installer_path = "/tmp/Tandemo-1.4.16-updater-x/Tandemo-1.4.16-installer.deb";
  // Forwarded arguments have no place in a dpkg call; the expected list below holds only the
  // option and the path.
  inputs.forwarded_args = {"--ignored"};
  const InstallCommand command = build_install_command(inputs);
  EXPECT_EQ(command.program, "dpkg");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"--install", inputs.installer_path}));

  UpdateDescription update;
  update.app_name = "Tandemo";
  update.version = "1.4.16";
  EXPECT_EQ(installer_file_name(update, RecognisedInstaller{InstallerKind::kDeb, false, "", {}}),
            "Tandemo-1.4.16-installer.deb");
}

}  // namespace
}  // namespace tandemo_helper
