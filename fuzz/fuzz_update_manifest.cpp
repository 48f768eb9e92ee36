// Update manifests as an update server (or anyone between it and us) may send them: parsed and
// then decided on exactly as an update check does, with this build's settings and identity.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/updater_defaults.h"
#include "update/manifest.h"
#include "update/updater.h"

namespace {

const tandemo_helper::Updater& updater() {
  static const tandemo_helper::Updater instance = [] {
    tandemo_helper::UpdaterInputs inputs;
    inputs.settings = *tandemo_helper::default_updater_settings();
    inputs.current_version = "1.4.15";
    inputs.app_name = "tandemo-helper";
    inputs.identity = tandemo_helper::this_build_identity();
    // Checking a manifest never installs, but the updater is only built knowing what an install
    // would replace.
    inputs.executable = "tandemo-helper";
    tandemo_helper::Result<tandemo_helper::Updater> built =
        tandemo_helper::Updater::build(std::move(inputs));
    if (!built) {
      std::fprintf(stderr, "the updater cannot be built: %s\n", built.error().message.c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)tandemo_helper::parse_release_manifest(body);
  (void)updater().check_manifest_body(body);
  return 0;
}
