#include "app/app_lifecycle.h"

#include <thread>
#include <utility>

#include "desktop/close_to_tray.h"

namespace tandemo_helper {

AppLifecycle::AppLifecycle(WindowShell& shell, AppState& state, SessionEnder& session,
                           PendingUpdateInstaller& updates, Sleep sleep, StartThread start_thread)
    : shell_(shell),
      state_(state),
      session_(session),
      updates_(updates),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })),
      start_thread_(start_thread ? std::move(start_thread)
                                 : StartThread([](std::function<void()> body) {
                                     std::thread(std::move(body)).detach();
                                   })) {}

void AppLifecycle::show_main_window() {
  std::shared_ptr<Window> main = shell_.window("main");
  if (!main)
    return;
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

void AppLifecycle::request_quit() {
  (void)shell_.post([this] { quit_app(); });
}

void AppLifecycle::quit_app() {
  if (std::shared_ptr<Window> main = shell_.window("main")) {
    (void)main->eval(kClosingHookScript);
  }
  session_.end_sharing();
  if (updates_.install_pending_update())
    return;
  for (const char* label : kAuxiliaryWindowLabels) {
    if (std::shared_ptr<Window> window = shell_.window(label))
      (void)window->destroy();
  }
  if (std::shared_ptr<Window> main = shell_.window("main"))
    (void)main->hide();
  start_exit_timer();
}

void AppLifecycle::start_exit_timer() {
  start_thread_([this] {
    sleep_(std::chrono::milliseconds(500));
    (void)shell_.post([this] {
      if (std::shared_ptr<Window> main = shell_.window("main"))
        (void)main->destroy();
    });
    sleep_(std::chrono::milliseconds(400));
    shell_.exit(0);
  });
}

void AppLifecycle::on_main_page_load_started() {
  (void)shell_.post([this] { session_.end_sharing(); });
}

bool AppLifecycle::on_main_close_requested() {
  return handle_main_close_request(shell_, state_.close_to_tray.load(), [this] { request_quit(); });
}

void StateOnlySessionEnder::end_sharing() {
  state_.session.lock([](SessionState& session) {
    session.sharing_name.reset();
    session.control_active = false;
    session.consent_granted_at.reset();
    session.controller_name.reset();
  });
  (void)state_.input_sender.send(std::nullopt);
}

}  // namespace tandemo_helper
