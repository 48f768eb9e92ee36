#pragma once

// The close-to-tray preference: in memory in an atomic flag (AppState.close_to_tray), persisted as
// the mere presence of the file "close-to-tray" in the configuration folder.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "desktop/desktop_commands.h"
#include "platform/paths.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

inline constexpr const char* kCloseToTrayFileName = "close-to-tray";

// nullopt when the configuration folder cannot be determined.
std::optional<std::filesystem::path> close_to_tray_path(const AppPaths& paths);

// Startup: the preference is on when anything exists at the path (only existence counts).
void load_close_to_tray(const AppPaths& paths, std::atomic<bool>& close_to_tray);

// The bodies of get_close_to_tray and set_close_to_tray (the trust guard is the handler's).
class CloseToTrayPreference final : public CloseToTrayCommands {
 public:
  CloseToTrayPreference(std::atomic<bool>& flag, const AppPaths& paths)
      : flag_(flag), paths_(paths) {}
  bool get_close_to_tray() override;
  void set_close_to_tray(bool on) override;

 private:
  std::atomic<bool>& flag_;
  const AppPaths& paths_;
};

// The main window's close request: always cancelled (the result is true). With the preference
// on and a tray icon shown that can bring the window back, the page's closing hook runs and the
// window hides; otherwise `request_quit` is called.
bool handle_main_close_request(WindowShell& shell, bool close_to_tray, bool tray_shown,
                               const std::function<void()>& request_quit);

// The page's optional closing hook, as evaluated in the main window.
inline constexpr const char* kClosingHookScript =
    "window.__tandemoClosing && window.__tandemoClosing()";

}  // namespace tandemo_helper
