#include "app/app_lifecycle.h"

#include <utility>

#include "desktop/close_to_tray.h"

namespace tandemo_helper {

AppLifecycle::AppLifecycle(WindowShell& shell, AppState& state, SessionEnder& session,
                           InstallOnQuit& updates)
    : shell_(shell), state_(state), session_(session), updates_(updates) {}

void show_main_window(WindowShell& shell, const Activation& activation) {
  std::shared_ptr<Window> main = shell.window(kMainWindowLabel);
  if (!main)
    return;
  (void)main->unminimize();
  (void)main->show();
  (void)main->activate(activation);
}

void AppLifecycle::show_main_window(const Activation& activation) {
  tandemo_helper::show_main_window(shell_, activation);
}

void AppLifecycle::request_quit() {
  (void)shell_.post([this] { quit_app(); });
}

void AppLifecycle::quit_app() {
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel)) {
    (void)main->eval(kClosingHookScript);
  }
  session_.end_sharing();
  // Installing may run the package manager on this thread and wait for the administrator's
  // password meanwhile: with no window left on screen, the desktop has nothing to report as not
  // responding.
  shell_.hide_all_windows();
  // A Windows installer ends the process as it starts. Where the install step returns instead (a
  // package manager that has finished), the program still ends here, as the user asked, without
  // the rest of the procedure and without a restart.
  if (updates_.install_pending_update()) {
    shell_.exit(0);
    return;
  }
  for (const char* label : kAuxiliaryWindowLabels) {
    if (std::shared_ptr<Window> window = shell_.window(label))
      (void)window->destroy();
  }
  if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel))
    (void)main->hide();
  start_exit_timer();
}

void AppLifecycle::start_exit_timer() {
  // Half a second for the page's closing hook and the hidden window to settle, then the main
  // window goes; the exit follows 400 ms later.
  (void)shell_.post_after(std::chrono::milliseconds(500), [this] {
    if (std::shared_ptr<Window> main = shell_.window(kMainWindowLabel))
      (void)main->destroy();
  });
  (void)shell_.post_after(std::chrono::milliseconds(900), [this] { shell_.exit(0); });
}

void AppLifecycle::on_main_page_load_started() {
  (void)shell_.post([this] { session_.end_sharing(); });
}

bool AppLifecycle::on_main_close_requested() {
  const bool tray_shown = !tray_shown_ || tray_shown_();
  return handle_main_close_request(shell_, state_.close_to_tray.load(), tray_shown,
                                   [this] { request_quit(); });
}

}  // namespace tandemo_helper
