#include "backends/windows/process_restart.h"

#include <windows.h>

#include <cstdlib>

#include "backends/windows/command_line.h"
#include "backends/windows/module_path.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"

namespace tandemo_helper {

Error ProcessRestart::restart() {
  const std::wstring executable = running_executable_path();
  if (executable.empty())
    return Error{"cannot find the running executable: " + last_error_text()};
  std::vector<std::wstring> arguments{executable};
  const std::vector<std::string> current = process_command_line();
  for (std::size_t i = 1; i < current.size(); ++i)
    arguments.push_back(to_wide(current[i]));
  std::wstring command_line = join_command_line(arguments);

  if (release_instance_)
    release_instance_();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return Error{"cannot start " + from_wide(executable) + ": " + last_error_text()};
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  end_process(0);
}

}  // namespace tandemo_helper
