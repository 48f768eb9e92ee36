#pragma once

#include <filesystem>
#include <optional>

namespace tandemo_helper {

// The file this process was started from, as the kernel records it; nullopt when it cannot be
// read.
std::optional<std::filesystem::path> running_executable();

}  // namespace tandemo_helper
