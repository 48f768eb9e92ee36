/*
 * Runs a child with CreateProcessW, collects its merged output from a pipe and returns it with the
 * exit code. The arguments are quoted and joined into one UTF-8 line, then converted to UTF-16,
 * since Windows passes a command line rather than an argument array. Output is read to the end
 * before the wait, so a full pipe cannot block the child for good.
 */
#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "base/utf8.h"
#include "base/windows_command_line.h"
#include "test_process.h"

namespace tandemo_helper::test {
namespace {

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty())
      line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::filesystem::path>& input_file) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
    throw std::runtime_error("CreatePipe failed");
  // CreatePipe made both ends inheritable; the child needs the write end, so the read end is kept
  // out of it.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::wstring input = input_file ? input_file->wstring() : L"NUL";
  HANDLE input_handle = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                    OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_handle;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  const std::optional<std::u16string> utf16 = utf8_to_utf16_strict(windows_command_line(argv));
  if (!utf16)
    throw std::invalid_argument("a child's argument is not UTF-8");
  // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
  std::wstring command_line(utf16->begin(), utf16->end());
  PROCESS_INFORMATION process{};
  // With no application name given, Windows takes the program from the first part of the command
  // line and searches for it. Handle inheritance must be TRUE for the child to receive the three
  // standard handles.
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // While the parent held this end open, ReadFile would keep waiting after the child had exited.
  CloseHandle(write_end);
  if (input_handle != INVALID_HANDLE_VALUE)
    CloseHandle(input_handle);
  if (!started) {
    CloseHandle(read_end);
    throw std::runtime_error("cannot start " + argv.at(0));
  }
  ProcessResult result;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
    result.output.append(buffer, n);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  // The unsigned status is stored as an int, so 0xFFFFFFFF becomes -1.
  result.exit_code = static_cast<int>(status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

}  // namespace tandemo_helper::test
