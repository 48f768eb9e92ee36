#pragma once

// This process's command line as the program sees it everywhere: UTF-8 texts, program first.

#include <string>
#include <vector>

namespace tandemo_helper {

std::vector<std::string> process_command_line();

// Joins texts into one Windows command line that CommandLineToArgvW and the C runtime read back
// as the same texts.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

}  // namespace tandemo_helper
