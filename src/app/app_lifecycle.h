#pragma once

// The lifecycle operations of the running program: bringing the main window back, the page-load
// rule of the main window, its close request, and the quit procedure with its exit timer.

#include <chrono>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "platform/window_shell.h"
#include "session/session_commands.h"
#include "session/window_labels.h"

namespace tandemo_helper {

// Installs a downloaded update on quit. True when it installed one: the quit ends there.
class InstallOnQuit {
 public:
  virtual ~InstallOnQuit() = default;
  virtual bool install_pending_update() = 0;
};

// The labels of the helper's own windows that quitting destroys, in order.
inline constexpr const char* kAuxiliaryWindowLabels[] = {kBorderLabels[0], kBorderLabels[1],
                                                         kBorderLabels[2], kBorderLabels[3],
                                                         kAskLabel,        kBannerLabel};

// Un-minimises, shows and focuses the main window, ignoring failures. UI thread. `activation`
// stands for the user action that asked for it; empty when the program brings the window back on
// its own.
void show_main_window(WindowShell& shell, const Activation& activation = {});

class AppLifecycle {
 public:
  AppLifecycle(WindowShell& shell, AppState& state, SessionEnder& session, InstallOnQuit& updates);

  // Un-minimises, shows and focuses the main window, ignoring failures. UI thread.
  void show_main_window(const Activation& activation = {});
  // Posts quit_app to the UI thread; any thread. A failure to post is dropped.
  void request_quit();
  // The quit procedure. UI thread.
  void quit_app();
  // The main window's page-load handler: posts end_sharing to the UI thread.
  void on_main_page_load_started();
  // The main window's close request; always cancels the close (returns true).
  bool on_main_close_requested();
  // Where the close request asks whether the tray icon is shown right now. Unset: it is.
  void set_tray_shown(std::function<bool()> tray_shown) { tray_shown_ = std::move(tray_shown); }

 private:
  void start_exit_timer();

  WindowShell& shell_;
  AppState& state_;
  SessionEnder& session_;
  InstallOnQuit& updates_;
  std::function<bool()> tray_shown_;
};

}  // namespace tandemo_helper
