// The host configuration built on a real thread of the operating system with the large stack.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/host_config.h"
#include "native_threads.h"
#include "update/base64.h"
#include "update/minisign.h"

namespace tandemo_helper {
namespace {

TEST(HostConfig, IdentityAndPluginSettings) {
  test::NativeThreads threads;
  Result<HostConfig> built = build_host_config_on_large_stack(threads);
  ASSERT_TRUE(built.ok()) << built.error().message;
  const HostConfig& config = *built;
  EXPECT_EQ(config.product_name, "Tandemo");
  EXPECT_EQ(config.package_name, "tandemo-helper");
  EXPECT_EQ(config.identifier, "app.tandemo.helper");
  EXPECT_EQ(config.version, "1.4.15");
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"tandemo"});
  EXPECT_EQ(config.plugin_settings["deep-link"]["desktop"]["schemes"],
            nlohmann::json::array({"tandemo"}));
  const auto& updater = config.plugin_settings["updater"];
  // The manifest of the production origin these builds are configured with (the presets keep
  // the default settings).
  EXPECT_EQ(updater["endpoints"],
            nlohmann::json::array({"https://tandemo.app/downloads/latest.json"}));
  // The key is the base64 text of a whole minisign public-key file: 152 characters.
  ASSERT_TRUE(updater["pubkey"].is_string());
  const std::string pubkey = updater["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  const auto key_file = base64_decode(pubkey);
  ASSERT_TRUE(key_file.ok());
  EXPECT_EQ(std::string(key_file->begin(), key_file->end()).rfind("untrusted comment: ", 0), 0u);
  EXPECT_TRUE(MinisignPublicKey::from_setting(pubkey).ok());
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  EXPECT_EQ(config.access_rules.origins().local_development, "http://127.0.0.1:3031");
  EXPECT_EQ(config.permissions.size(), 24u);
}

TEST(HostConfig, AFailureInsideTheBuilderThreadIsReportedNotThrown) {
  test::NativeThreads threads;
  Result<HostConfig> built = build_host_config_on_large_stack(
      threads, []() -> HostConfig { throw std::runtime_error("page table is damaged"); });
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message,
            "the generated context failed during creation: page table is damaged");
}

}  // namespace
}  // namespace tandemo_helper
