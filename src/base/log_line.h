#pragma once

// The program's diagnostic output, and how a part that writes to it is handed the writer, so
// that tests can keep the lines instead.

#include <functional>
#include <string>

namespace tandemo_helper {

// Writes one line to the program's diagnostic output.
using LogLine = std::function<void(const std::string& line)>;

// Standard error, one whole line at a time under the program's name, flushed at once: any thread.
void write_log_line(const std::string& line);

}  // namespace tandemo_helper
