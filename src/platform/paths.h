#pragma once

// Per-user folders named after the application identifier. On Linux: the configuration folder is
// $XDG_CONFIG_HOME/<id> and the log folder $XDG_DATA_HOME/<id>/logs; on Windows the roaming
// application-data folder followed by the identifier, and the local application-data folder
// followed by the identifier and "logs". The running program's executable is found the way the
// system tells it, since an installer must know which file it replaces.

#include <filesystem>
#include <optional>

namespace tandemo_helper {

class AppPaths {
 public:
  virtual ~AppPaths() = default;
  // nullopt when the location cannot be determined.
  virtual std::optional<std::filesystem::path> config_dir() const = 0;
  virtual std::optional<std::filesystem::path> log_dir() const = 0;
  // The file this process was started from.
  virtual std::optional<std::filesystem::path> executable() const = 0;
};

}  // namespace tandemo_helper
