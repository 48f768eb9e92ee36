/*
 * Turns the updater section of the host configuration into UpdaterSettings, checks the endpoints'
 * transport, and lists the manifest keys that fit a build. Parsing checks only JSON shapes and
 * stops at the first error: endpoints stay plain text until check_updater_settings parses them, so
 * a caller has to run that check on the result itself. The dangerous_* flags, the version rules
 * and the user agent are not read from the section and keep their defaults.
 */
#include "update/updater_settings.h"

#include <utility>

#include "url/url.h"

namespace tandemo_helper {

// The match is exact and case-sensitive, so "Quiet" or an empty text is an error rather than a
// fallback to the default mode.
Result<InstallMode> parse_install_mode(std::string_view text) {
  if (text == "passive")
    return InstallMode::kPassive;
  if (text == "basicUi")
    return InstallMode::kBasicUi;
  if (text == "quiet")
    return InstallMode::kQuiet;
  return make_error("unknown variant `" + std::string(text) +
                    "`, expected one of `passive`, `basicUi`, `quiet`");
}

Result<UpdaterSettings> updater_settings_from_config(const nlohmann::json& section) {
  const auto invalid = [](const std::string& what) {
    return make_error("invalid updater configuration: " + what);
  };
  if (!section.is_object())
    return invalid("expected an object");
  UpdaterSettings settings;
  const auto endpoints = section.find("endpoints");
  // The end() test has to come first, because the iterator must not be dereferenced when the key
  // is absent.
  if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty())
    return invalid("`endpoints` must be a list of URLs");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string())
      return invalid("`endpoints` must be a list of URLs");
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string())
    return invalid("`pubkey` must be a text");
  settings.pubkey = pubkey->get<std::string>();
  // Without this key the mode stays kPassive and the argument list empty. A key that is present
  // but null is not an object, so it is an error.
  if (const auto windows = section.find("windows"); windows != section.end()) {
    if (!windows->is_object())
      return invalid("`windows` must be an object");
    if (const auto mode = windows->find("installMode"); mode != windows->end()) {
      if (!mode->is_string())
        return invalid("`installMode` must be a text");
      auto parsed = parse_install_mode(mode->get<std::string>());
      if (!parsed)
        return parsed.error();
      settings.install_mode = *parsed;
    }
    if (const auto args = windows->find("installerArgs"); args != windows->end()) {
      if (!args->is_array())
        return invalid("`installerArgs` must be a list of texts");
      for (const auto& arg : *args) {
        if (!arg.is_string())
          return invalid("`installerArgs` must be a list of texts");
        settings.installer_args.push_back(arg.get<std::string>());
      }
    }
  }
  return settings;
}

// With insecure transport allowed, the endpoints are not even parsed here, so a malformed one goes
// unreported. An empty list passes; the parser above is what refuses it.
Result<void> check_updater_settings(const UpdaterSettings& settings) {
  if (settings.dangerous_insecure_transport_protocol)
    return {};
  for (const std::string& endpoint : settings.endpoints) {
    auto url = Url::parse(endpoint);
    if (!url)
      return url.error();
    if (url->scheme() != "https") {
      return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return {};
}

std::vector<std::string> BuildIdentity::entry_keys() const {
  const std::string base = target + "-" + arch;
  // A custom target is used as it stands, with no architecture appended.
  if (custom_target)
    return {target};
  if (installer_type.empty())
    return {base};
  // Most specific key first: linux, x86_64, "deb" and "deb13" give "linux-x86_64-deb13",
  // "linux-x86_64-deb", "linux-x86_64".
  if (!system_release.empty())
    return {base + "-" + system_release, base + "-" + installer_type, base};
  return {base + "-" + installer_type, base};
}

BuildIdentity compiled_build_identity(std::string installer_type) {
  BuildIdentity identity;
#if defined(_WIN32)
  identity.target = "windows";
#elif defined(__APPLE__)
  identity.target = "macos";
#else
  identity.target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  identity.arch = "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  identity.arch = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  identity.arch = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  identity.arch = "arm";
#else
  identity.arch = "unsupported";
#endif
  identity.installer_type = std::move(installer_type);
  return identity;
}

}  // namespace tandemo_helper
