#pragma once

#include "platform/paths.h"

namespace tandemo_helper {

// The roaming application-data folder followed by the application identifier for the
// configuration, and the local one followed by the identifier and "logs" for the logs
// (SHGetKnownFolderPath).
class KnownFolderPaths final : public AppPaths {
 public:
  std::optional<std::filesystem::path> config_dir() const override;
  std::optional<std::filesystem::path> log_dir() const override;
};

}  // namespace tandemo_helper
