#pragma once

// The static description of the application that the window shell needs before it starts:
// identity, embedded pages, plug-in settings and access rules. Fixed at build time.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access_rules.h"
#include "platform/threads.h"

namespace tandemo_helper {

struct HostConfig {
  std::string product_name;
  std::string package_name;
  std::string identifier;
  std::string version;
  std::vector<std::string> page_paths;         // request paths of the embedded pages
  std::vector<std::string> deep_link_schemes;  // "tandemo"
  std::string google_sign_in_host;
  nlohmann::json plugin_settings;  // per plug-in JSON tree ("deep-link", "updater")
  AccessRules access_rules;
  std::vector<Permission> permissions;
};

HostConfig build_host_config();

// The update manifest's URL: `explicit_endpoint` when a build sets one, otherwise the production
// origin followed by "/downloads/latest.json".
std::string update_endpoint(std::string_view production_origin, std::string_view explicit_endpoint);

// Runs `build` on a thread with an 8 MiB stack and waits for it, as startup asks. Fails with
// "unable to create thread with 8MiB stack" when the thread cannot start, and with "the generated
// context failed during creation: " and the reason when `build` throws.
Result<HostConfig> build_host_config_on_large_stack(
    ThreadSupport& threads, const std::function<HostConfig()>& build = build_host_config);

}  // namespace tandemo_helper
