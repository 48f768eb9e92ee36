// The process entry of tandemo-helper on Windows: checks that the WebView2 runtime is there,
// resolves the service base URL, builds the program on the Windows desktop and runs it until the
// quit procedure ends the process.

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/base_url.h"
#include "app/build_settings.h"
#include "app/embedded_pages.h"
#include "app/identity.h"
#include "app/program.h"
#include "backends/windows/command_line.h"
#include "backends/windows/process_exit.h"
#include "backends/windows/webview2_runtime.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/windows_desktop.h"
#ifdef TANDEMO_TEST_HOOKS
#include "update_test_hooks.h"
#endif

namespace tandemo_helper {
namespace {

// Startup failures end the process like an unhandled fatal error: the message, status 101. A GUI
// process has no console, so the user is shown the message too (and the debugger gets it). What
// the program holds on the desktop goes before the message is shown.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  OutputDebugStringA((message + "\n").c_str());
  run_exit_clean_ups();
  MessageBoxW(nullptr, to_wide(message).c_str(), to_wide(identity::kProductName).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  end_process(101);
}

int run() {
  // The UI thread is a single-threaded COM apartment: WebView2 refuses to start in any other,
  // and the shell's ShellExecuteExW asks for one too.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    fatal("cannot enter a COM apartment on the UI thread");
  // The program's notifications, taskbar button and jump list are attributed to its
  // application identifier, the same whichever shortcut started it.
  (void)SetCurrentProcessExplicitAppUserModelID(to_wide(identity::kAppIdentifier).c_str());

  // Without the runtime no window can be shown: say so before anything is created.
  if (!installed_webview2_runtime())
    return report_missing_webview2_runtime();

  Result<Url> base_url =
      resolve_base_url(read_base_url_variable(), build_settings::kProductionOrigin);
  if (!base_url)
    fatal("TANDEMO_URL must be a URL");

  // Windows gives the command line as UTF-16; the program reads it as UTF-8.
  std::vector<std::string> arguments = process_command_line();
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  WindowsDesktop desktop(ProgramIdentity{identity::kProductName, identity::kAppIdentifier},
                         load_app_page);
  StartupHooks hooks;
#ifdef TANDEMO_TEST_HOOKS
  hooks.adjust_updates = apply_update_server_test_hooks;
#endif
  Program program(desktop, std::move(*base_url), std::move(hooks), std::string("nsis"));
  Result<int> status = program.run(static_cast<int>(arguments.size()), argv.data());
  if (!status)
    fatal(status.error().message);
  // Abandoned threads (task workers) may still hold references into the program: end the
  // process here rather than unwind under them.
  end_process(*status);
}

}  // namespace
}  // namespace tandemo_helper

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tandemo_helper::run();
}
