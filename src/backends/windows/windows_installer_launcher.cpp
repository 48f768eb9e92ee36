// Starts the installer through the Windows shell with the "open" verb; a successful start ends
// this process at once with status 0 so that the installer can replace its files.

// shellapi.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "backends/windows/process_exit.h"
#include "backends/windows/wide_text.h"
#include "backends/windows/win32_error.h"
#include "backends/windows/windows_installer_launcher.h"

namespace tandemo_helper {
namespace {

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  Result<void> can_launch(InstallerKind kind) const override {
    if (kind == InstallerKind::kDeb)
      return make_error("cannot install a deb installer on Windows");
    return {};
  }

  Result<void> launch(const InstallCommand& command) override {
    std::string joined;
    for (const std::string& arg : command.arguments) {
      if (!joined.empty())
        joined += ' ';
      joined += arg;
    }
    const std::wstring program = to_wide(command.program);
    const std::wstring parameters = to_wide(joined);
    // The program's clean-up before it ends, before the installer starts: the installer finds
    // no icon of the program left in the notification area.
    run_exit_clean_ups();
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (result > 32)
      end_process(0);
    return make_error(std::system_category().message(static_cast<int>(GetLastError())));
  }
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_platform_installer_launcher() {
  return std::make_unique<WindowsInstallerLauncher>();
}

}  // namespace tandemo_helper
