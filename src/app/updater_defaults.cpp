#include "app/updater_defaults.h"

#include "app/build_settings.h"
#include "app/identity.h"

namespace tandemo_helper {

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.endpoints = {build_settings::kUpdateEndpoint};
  settings.pubkey = build_settings::kUpdatePublicKey;
  settings.install_mode = InstallMode::kPassive;
  settings.dangerous_insecure_transport_protocol = build_settings::kUpdateAllowHttp;
  settings.user_agent = updater_user_agent();
  return settings;
}

BuildIdentity this_build_identity() {
  return compiled_build_identity(build_settings::kInstallerType);
}

std::string updater_user_agent() {
  return std::string(identity::kPackageName) + "-updater/" + identity::kVersion;
}

}  // namespace tandemo_helper
