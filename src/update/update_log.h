#pragma once

// The update log: one line per update event in "updater.log" inside the application log folder.
// Logging never disturbs the update flow, so every failure in here is swallowed.

#include <functional>
#include <string_view>

#include "platform/paths.h"

namespace tandemo_helper {

// Appends "<unix seconds> <message>\n", opening and closing the file on every call so that the
// update-checker thread and the quit procedure can both log without a lock.
void log_update(const AppPaths& paths, std::string_view message);

// Where the update flow writes its lines: log_update in the program, a list in tests.
using UpdateLogWriter = std::function<void(std::string_view message)>;

}  // namespace tandemo_helper
