#pragma once

#include <string>
#include <utility>

#include "platform/paths.h"

namespace tandemo_helper {

// XDG base directories: $XDG_CONFIG_HOME (default ~/.config) and $XDG_DATA_HOME (default
// ~/.local/share), each followed by the application identifier; logs go in "logs" below the data
// folder. A relative XDG value is ignored, as the XDG rules ask.
class XdgPaths final : public AppPaths {
 public:
  explicit XdgPaths(std::string app_identifier) : app_identifier_(std::move(app_identifier)) {}

  std::optional<std::filesystem::path> config_dir() const override;
  std::optional<std::filesystem::path> log_dir() const override;
  std::optional<std::filesystem::path> executable() const override;

 private:
  std::string app_identifier_;
};

}  // namespace tandemo_helper
