#include "app/host_config.h"

#include <exception>
#include <optional>
#include <string>

#include "app/build_settings.h"
#include "app/embedded_pages.h"
#include "app/identity.h"
#include "app/program_commands.h"

namespace tandemo_helper {
namespace {

constexpr std::size_t kBuilderStackSize = 8 * 1024 * 1024;
constexpr const char* kLocalDevelopmentOrigin = "http://127.0.0.1:3031";

}  // namespace

std::string update_endpoint(std::string_view production_origin,
                            std::string_view explicit_endpoint) {
  if (!explicit_endpoint.empty())
    return std::string(explicit_endpoint);
  while (production_origin.ends_with('/'))
    production_origin.remove_suffix(1);
  return std::string(production_origin) + "/downloads/latest.json";
}

HostConfig build_host_config() {
  std::vector<std::string> page_paths;
  for (const EmbeddedFile& page : embedded_pages())
    page_paths.emplace_back(page.key);

  nlohmann::json plugins = {
      {"deep-link", {{"desktop", {{"schemes", {identity::kDeepLinkScheme}}}}}},
      {"updater",
       {{"endpoints",
         {update_endpoint(build_settings::kProductionOrigin, build_settings::kUpdateEndpoint)}},
        {"pubkey", build_settings::kUpdatePublicKey},
        {"windows", {{"installMode", "passive"}}}}},
  };

  return HostConfig{
      .product_name = identity::kProductName,
      .package_name = identity::kPackageName,
      .identifier = identity::kAppIdentifier,
      .version = identity::kVersion,
      .page_paths = std::move(page_paths),
      .deep_link_schemes = {identity::kDeepLinkScheme},
      .google_sign_in_host = build_settings::kGoogleSignInHost,
      .plugin_settings = std::move(plugins),
      .access_rules = AccessRules(
          RemoteOrigins{
              .production = build_settings::kProductionOrigin,
              .staging = build_settings::kStagingOrigin,
              .local_development = kLocalDevelopmentOrigin,
          },
          command_access_rules()),
      .permissions = permission_catalogue(command_names()),
  };
}

Result<HostConfig> build_host_config_on_large_stack(ThreadSupport& threads,
                                                    const std::function<HostConfig()>& build) {
  std::optional<HostConfig> config;
  std::string failure;
  // Nothing may escape the thread's body: an exception there ends the process without a word.
  Result<void> ran = threads.run_with_stack_size(kBuilderStackSize, [&] {
    try {
      config = build();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran)
    return make_error("unable to create thread with 8MiB stack");
  if (!config)
    return make_error("the generated context failed during creation: " + failure);
  return std::move(*config);
}

}  // namespace tandemo_helper
