#include "app/updater_defaults.h"

#include "app/build_settings.h"
#include "app/host_config.h"
#include "app/identity.h"

namespace tandemo_helper {

Result<UpdaterSettings> default_updater_settings() {
  auto settings = updater_settings_from_config(build_host_config().plugin_settings["updater"]);
  if (settings) {
    settings->dangerous_insecure_transport_protocol = build_settings::kUpdateAllowHttp;
    settings->user_agent = updater_user_agent();
  }
  return settings;
}

BuildIdentity this_build_identity() {
  return compiled_build_identity(build_settings::kInstallerType);
}

std::string updater_user_agent() {
  return std::string(identity::kPackageName) + "-updater/" + identity::kVersion;
}

}  // namespace tandemo_helper
