#pragma once

// The updater: asks the update endpoints for a newer release, downloads and verifies its
// installer, and starts the installer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/installer_launcher.h"
#include "update/http_client.h"
#include "update/install_command.h"
#include "update/updater_settings.h"
#include "update/verified_installer.h"

namespace tandemo_helper {

struct ReleaseManifest;

// A newer release, as the check found it.
struct UpdateDescription {
  std::string version;  // normalised semantic version, no leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
  std::string current_version;
  std::string app_name;
};

struct UpdaterInputs {
  UpdaterSettings settings;
  std::string current_version;
  std::string app_name;
  std::vector<std::string> args;  // this process's command line, program first
  // The executable the installer replaces; empty when the platform could not tell.
  std::filesystem::path executable;
  BuildIdentity identity;
  // Trust anchors for a private test server; empty in the program.
  std::string ca_file;
  // A server that sends nothing for this long fails the request, so one stalled server cannot
  // hold the update checker for the rest of the process's life.
  std::chrono::seconds stall_limit{300};
};

// An installer written to its own temporary folder, and the command that starts it.
struct PreparedInstall {
  std::string folder;
  std::string installer_path;
  InstallCommand command;
};

class Updater {
 public:
  static Result<Updater> build(UpdaterInputs inputs);

  // nullopt: no newer release.
  Result<std::optional<UpdateDescription>> check() const;
  // The decision and entry choice for a manifest body obtained elsewhere (the release tool).
  Result<std::optional<UpdateDescription>> check_manifest_body(std::string_view body) const;

  struct DownloadProgress {
    std::function<void(size_t chunk_length, std::optional<uint64_t> content_length)> on_chunk;
    std::function<void()> on_finished;
  };
  Result<VerifiedInstaller> download(const UpdateDescription& update,
                                     const DownloadProgress& progress = {}) const;
  Result<VerifiedInstaller> verify(std::vector<uint8_t> bytes,
                                   const UpdateDescription& update) const;

  // The checks the install step makes before it writes anything, made as soon as the download is
  // verified: the installer's format is known (an archive holds one and unpacks) and this
  // platform can start it. An update that fails them could never install, so it is not offered.
  Result<void> check_installable(const VerifiedInstaller& installer,
                                 const InstallerLauncher& launcher) const;

  // The command that would start the installer, with `installer_path` standing for the file.
  Result<InstallCommand> install_command(const VerifiedInstaller& installer,
                                         const std::string& installer_path) const;

  // Writes the installer out, runs `before_exit` and starts it. On Windows a successful start
  // ends the process.
  Result<void> install(const UpdateDescription& update, const VerifiedInstaller& installer,
                       InstallerLauncher& launcher, const std::function<void()>& before_exit) const;

  const UpdaterInputs& inputs() const { return inputs_; }

 private:
  explicit Updater(UpdaterInputs inputs) : inputs_(std::move(inputs)) {}
  HttpOptions http_options() const;
  Result<std::optional<UpdateDescription>> decide(const ReleaseManifest& manifest) const;
  InstallCommandInputs command_inputs(InstallerKind kind, const std::string& path) const;

  UpdaterInputs inputs_;
};

// The name the installer is written under in its temporary folder: "<app>-<version>-installer"
// with ".exe", ".msi" or ".deb", or the last part of the archive entry it was taken from.
std::string installer_file_name(const UpdateDescription& update,
                                const RecognisedInstaller& recognised);

// Replaces the {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} placeholders, also
// in their percent-encoded forms.
std::string fill_endpoint_placeholders(std::string endpoint, std::string_view current_version,
                                       const BuildIdentity& identity);

}  // namespace tandemo_helper
