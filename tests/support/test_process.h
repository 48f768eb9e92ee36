#pragma once

// Running a program from a test and collecting what it printed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandemo_helper::test {

struct ProcessResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs a program (looked up in PATH) with the given arguments, without a shell. Its standard
// input is `input_file`, or empty.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::filesystem::path>& input_file = std::nullopt);

}  // namespace tandemo_helper::test
