// A later launch that arrives while the first instance's setup still runs, through
// WindowsDesktop::run under wine with the stand-in WebView2 runtime beside this program. The first
// process's setup starts a second copy of the program with a sign-in link and runs its messages
// until that copy has ended: the copy finds the running instance, hands over its command line and
// ends. The link must reach the second-launch handler once, after setup has returned, and the
// handler then ends the program. Ends with status 0 when all of that held; otherwise prints the
// line "FAIL <what was seen>" and ends with 1.

#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/windows/command_line.h"
#include "backends/windows/module_path.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"
#include "backends/windows/windows_desktop.h"

namespace tandemo_helper {
namespace {

constexpr char kLink[] = "tandemo://login?ticket=EARLY";
// Both waits are generous: a process started under wine on a busy machine can take many seconds.
constexpr DWORD kLaterLaunchTimeoutMs = 90'000;
constexpr auto kHandOverTimeout = std::chrono::seconds(60);
// The status the program ends with when the handler was never called.
constexpr int kNoHandOver = 2;

struct Seen {
  bool set_up = false;
  int calls = 0;
  int calls_during_setup = 0;
  std::vector<std::string> command_line;
};

// Starts this program again with the link and runs this thread's messages (the running instance
// receives the hand-over among them) until that process has ended with status 0.
Result<void> run_later_launch() {
  const std::wstring program = running_executable_path();
  std::wstring command = join_command_line({program, to_wide(kLink)});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return make_error("cannot start the later launch: " + last_error_text());
  CloseHandle(process.hThread);
  const ULONGLONG deadline = GetTickCount64() + kLaterLaunchTimeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &process.hProcess, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0)
      break;
    if (woke != WAIT_OBJECT_0 + 1) {
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      return make_error("the later launch did not end within " +
                        std::to_string(kLaterLaunchTimeoutMs / 1000) + " s");
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (status != 0)
    return make_error("the later launch ended with status " + std::to_string(status));
  return {};
}

// What the first instance saw, or nothing when it held.
std::string failure(const Result<int>& status, const Seen& seen) {
  if (!status)
    return "the run failed: " + status.error().message;
  if (seen.calls == 0)
    return "the later launch's link never reached the second-launch handler";
  if (seen.calls_during_setup > 0)
    return "the second-launch handler was called while setup still ran";
  if (seen.calls != 1)
    return "the second-launch handler was called " + std::to_string(seen.calls) + " times";
  if (seen.command_line.size() != 2 || seen.command_line[1] != kLink) {
    std::string got;
    for (const std::string& argument : seen.command_line)
      got += " [" + argument + "]";
    return "the second-launch handler got the command line" + got;
  }
  if (*status != 0)
    return "the run ended with status " + std::to_string(*status);
  return {};
}

int run(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    std::printf("FAIL cannot enter a COM apartment\n");
    return 1;
  }
  WindowsDesktop desktop(
      ProgramIdentity{"Early launch probe", "com.tandemo.helper.early-launch-probe"},
      [](std::string_view) { return std::optional<AppPage>(); });

  // The later copy: its run hands the link over and returns without setting anything up.
  if (argc > 1 && std::string(argv[1]) == kLink) {
    Result<int> status = desktop.run(argc, argv, [] {
      return Result<void>(make_error("the later launch became the running instance"));
    });
    if (!status) {
      std::printf("FAIL %s\n", status.error().message.c_str());
      return 1;
    }
    return *status;
  }

  Seen seen;
  desktop.set_second_launch_handler(
      [&seen, &desktop](std::vector<std::string> command_line, Activation) {
        ++seen.calls;
        if (!seen.set_up)
          ++seen.calls_during_setup;
        seen.command_line = std::move(command_line);
        desktop.shell().exit(0);
      });
  Result<int> status = desktop.run(argc, argv, [&seen, &desktop]() -> Result<void> {
    if (Result<void> handed = run_later_launch(); !handed)
      return handed;
    // Ends the program if the link never comes.
    (void)desktop.shell().post_after(kHandOverTimeout,
                                     [&desktop] { desktop.shell().exit(kNoHandOver); });
    seen.set_up = true;
    return {};
  });
  const std::string failed = failure(status, seen);
  if (!failed.empty()) {
    std::printf("FAIL %s\n", failed.c_str());
    return 1;
  }
  std::printf("the later launch's link reached the second-launch handler after setup\n");
  return 0;
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  const int status = tandemo_helper::run(argc, argv);
  // The shell's threads and the stand-in's may still run: end here, as the program does.
  std::fflush(nullptr);
  tandemo_helper::end_process(status);
}
