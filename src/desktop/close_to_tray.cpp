#include "desktop/close_to_tray.h"

#include <fstream>
#include <system_error>

namespace tandemo_helper {

std::optional<std::filesystem::path> close_to_tray_path(const AppPaths& paths) {
  std::optional<std::filesystem::path> folder = paths.config_dir();
  if (!folder)
    return std::nullopt;
  return *folder / kCloseToTrayFileName;
}

void load_close_to_tray(const AppPaths& paths, std::atomic<bool>& close_to_tray) {
  std::optional<std::filesystem::path> path = close_to_tray_path(paths);
  if (!path)
    return;
  std::error_code error;
  // Metadata only: an empty file, any content or even a folder of that name means on.
  std::filesystem::file_status status = std::filesystem::status(*path, error);
  if (!error && std::filesystem::exists(status)) {
    close_to_tray.store(true);
  }
}

bool CloseToTrayPreference::get_close_to_tray() {
  return flag_.load();
}

void CloseToTrayPreference::set_close_to_tray(bool on) {
  flag_.store(on);
  std::optional<std::filesystem::path> path = close_to_tray_path(paths_);
  if (!path)
    return;  // the preference then holds for this run only
  // File-system failures are swallowed: the in-memory flag already holds the new value.
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (on) {
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    file << '1';
  } else {
    std::filesystem::remove(*path, error);
  }
}

bool handle_main_close_request(WindowShell& shell, bool close_to_tray, bool tray_shown,
                               const std::function<void()>& request_quit) {
  // The window goes to the tray only where a tray shows the icon that brings it back. Without
  // one, a hidden window could be neither reopened nor quit, and a minimised one is as lost on
  // a desktop with no task bar: the close quits, as with the preference off, and the preference
  // is kept for a run with a tray.
  if (close_to_tray && tray_shown) {
    if (std::shared_ptr<Window> main = shell.window(kMainWindowLabel)) {
      (void)main->eval(kClosingHookScript);
      (void)main->hide();
    }
  } else {
    request_quit();
  }
  return true;
}

}  // namespace tandemo_helper
