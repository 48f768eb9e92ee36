#include "core/host_config.h"

#include <pthread.h>

#include <optional>

#include "core/build_settings.h"
#include "core/embedded_pages.h"
#include "core/identity.h"

namespace tandemo_helper {
namespace {

constexpr std::size_t kBuilderStackSize = 8 * 1024 * 1024;
constexpr const char* kLocalDevelopmentOrigin = "http://127.0.0.1:3031";

}  // namespace

HostConfig build_host_config() {
  std::vector<std::string> page_paths;
  for (const EmbeddedFile& page : embedded_pages())
    page_paths.emplace_back(page.key);

  nlohmann::json plugins = {
      {"deep-link", {{"desktop", {{"schemes", {identity::kDeepLinkScheme}}}}}},
      {"updater",
       {{"endpoints", {build_settings::kUpdateEndpoint}},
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
      .access_rules = AccessRules(RemoteOrigins{
          .production = build_settings::kProductionOrigin,
          .staging = build_settings::kStagingOrigin,
          .local_development = kLocalDevelopmentOrigin,
      }),
      .permissions = permission_catalogue(),
  };
}

Result<HostConfig> build_host_config_on_large_stack() {
  // std::thread cannot choose its stack size, so the builder is a pthread of its own.
  struct Job {
    std::optional<HostConfig> config;
  } job;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return make_error("unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attributes, kBuilderStackSize) == 0 &&
                 pthread_create(
                     &thread, &attributes,
                     [](void* arg) -> void* {
                       static_cast<Job*>(arg)->config = build_host_config();
                       return nullptr;
                     },
                     &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started)
    return make_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.config);
}

}  // namespace tandemo_helper
