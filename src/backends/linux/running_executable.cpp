/*
 * Reads the kernel's symbolic link to this process's executable, turning a failed or empty read
 * into nullopt.
 */
#include "backends/linux/running_executable.h"

#include <system_error>

namespace tandemo_helper {

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty())
    return std::nullopt;
  return path;
}

}  // namespace tandemo_helper
