// Starts the program named by its first argument with the exact command-line tail held in the
// environment variable TANDEMO_LAUNCH_TAIL, waits for it and ends with its exit status. wine
// quotes every argument it is given again, so a test that needs the installer to see a command
// line exactly as the program's updater writes it hands the text over this way.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2)
    return 120;
  std::wstring tail(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(L"TANDEMO_LAUNCH_TAIL", tail.data(), static_cast<DWORD>(tail.size()));
  if (length == 0 || length >= tail.size())
    return 121;
  tail.resize(length);
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\" " + tail;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 122;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
