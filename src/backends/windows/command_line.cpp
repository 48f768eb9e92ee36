/*
 * Splits the process's own UTF-16 command line into UTF-8 texts, and quotes and joins wide texts
 * into a new line.
 */
#include "backends/windows/command_line.h"

// shellapi.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <shellapi.h>

#include "backends/windows/wide_text.h"
#include "base/windows_command_line.h"

namespace tandemo_helper {

std::vector<std::string> process_command_line() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> texts;
  // A failed split gives an empty list, without even the program name.
  if (!arguments)
    return texts;
  for (int i = 0; i < count; ++i)
    texts.push_back(from_wide(arguments[i]));
  // The array and its strings are one block, freed only after the last conversion.
  LocalFree(arguments);
  return texts;
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty())
      line += L' ';
    line += to_wide(quote_windows_argument(from_wide(argument)));
  }
  return line;
}

}  // namespace tandemo_helper
