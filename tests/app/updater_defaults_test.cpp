// The updater's settings as the program's host configuration gives them.
#include <gtest/gtest.h>

#include "app/host_config.h"
#include "app/updater_defaults.h"
#include "update/updater_settings.h"

namespace tandemo_helper {
namespace {

// The expected endpoint and key are taken from a freshly built configuration, not written out
// here, so changing them there needs no edit in this test.
TEST(UpdaterBuild, DefaultsComeFromTheHostConfiguration) {
  const auto read = default_updater_settings();
  ASSERT_TRUE(read.ok()) << read.error().message;
  const UpdaterSettings& settings = *read;
  const HostConfig config = build_host_config();
  // `at` throws when the section is absent. The const `operator[]` used below has no such check,
  // so the keys it reads must exist.
  const nlohmann::json& section = config.plugin_settings.at("updater");
  EXPECT_EQ(nlohmann::json(settings.endpoints), section["endpoints"]);
  EXPECT_EQ(settings.pubkey, section["pubkey"].get<std::string>());
  EXPECT_EQ(settings.endpoints.size(), 1u);
  EXPECT_EQ(settings.install_mode, InstallMode::kPassive);
  EXPECT_TRUE(settings.installer_args.empty());
  // The switches that relax transport, certificate, version and downgrade checks must be off by
  // default.
  EXPECT_FALSE(settings.dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings.dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings.dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings.require_signed_version);
  EXPECT_FALSE(settings.allow_downgrades);
  EXPECT_TRUE(check_updater_settings(settings).ok());
}

}  // namespace
}  // namespace tandemo_helper
