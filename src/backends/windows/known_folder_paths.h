#pragma once

#include <string>
#include <utility>

#include "platform/paths.h"

namespace tandemo_helper {

// The roaming application-data folder followed by the application identifier for the
// configuration, and the local one followed by the identifier and "logs" for the logs
// (SHGetKnownFolderPath).
class KnownFolderPaths final : public AppPaths {
 public:
  explicit KnownFolderPaths(std::string app_identifier)
      : app_identifier_(std::move(app_identifier)) {}
  std::optional<std::filesystem::path> config_dir() const override;
  std::optional<std::filesystem::path> log_dir() const override;
  // GetModuleFileNameW, in its plain form.
  std::optional<std::filesystem::path> executable() const override;

 private:
  std::string app_identifier_;
};

}  // namespace tandemo_helper
