#pragma once

// The updater plug-in's settings in the host configuration, and this build's identity as the
// update server sees it (target, architecture, installer type).

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"

namespace tandemo_helper {

enum class InstallMode { kPassive, kBasicUi, kQuiet };

struct UpdaterSettings {
  std::vector<std::string> endpoints;                // manifest URLs, tried in order
  std::string pubkey;                                // base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::kPassive;  // windows → installMode
  std::vector<std::string> installer_args;           // windows → installerArgs
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  std::string user_agent;  // sent with every request
};

// "passive", "basicUi" or "quiet".
Result<InstallMode> parse_install_mode(std::string_view text);

// The settings the host configuration's "updater" section holds: "endpoints" (a list of URLs),
// "pubkey", and "windows" with "installMode" and "installerArgs" (both optional).
Result<UpdaterSettings> updater_settings_from_config(const nlohmann::json& section);

// Rejects endpoints that are not https unless insecure transport was explicitly allowed.
Result<void> check_updater_settings(const UpdaterSettings& settings);

struct BuildIdentity {
  std::string target;          // "linux", "windows", ...
  std::string arch;            // "x86", "x86_64", "arm" or "aarch64"
  std::string installer_type;  // "nsis", "msi", or "" when the build records none
  // A target given by hand instead of this platform's own: only its one key is looked up.
  bool custom_target = false;
  // The system release the installer must be built for ("deb13" on Debian 13: a Debian package
  // depends on the library versions of the release it was built on), or "" where it does not
  // matter or is unknown. Its key ("linux-x86_64-deb13") is looked up first.
  std::string system_release{};

  // The keys of the manifest's "platforms" object that fit this build, in lookup order.
  std::vector<std::string> entry_keys() const;
};

// This executable's identity: the target and architecture it was compiled for, and the given
// installer type ("" for none).
BuildIdentity compiled_build_identity(std::string installer_type);

}  // namespace tandemo_helper
