#include "backends/linux/xdg_paths.h"

#include <cstdlib>

#include "backends/linux/running_executable.h"

namespace tandemo_helper {
namespace {

std::optional<std::filesystem::path> base_dir(const char* variable, const char* home_fallback) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute())
      return path;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    return std::nullopt;
  return std::filesystem::path(home) / home_fallback;
}

}  // namespace

std::optional<std::filesystem::path> XdgPaths::config_dir() const {
  auto base = base_dir("XDG_CONFIG_HOME", ".config");
  if (!base)
    return std::nullopt;
  return *base / app_identifier_;
}

std::optional<std::filesystem::path> XdgPaths::log_dir() const {
  auto base = base_dir("XDG_DATA_HOME", ".local/share");
  if (!base)
    return std::nullopt;
  return *base / app_identifier_ / "logs";
}

std::optional<std::filesystem::path> XdgPaths::executable() const {
  return running_executable();
}

}  // namespace tandemo_helper
