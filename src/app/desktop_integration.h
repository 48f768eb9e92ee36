#pragma once

// The program's place on the desktop: the tray icon with its menu, chat notifications, second
// launches with their deep links, and the sign-in in the browser, tied to the main window and the
// quit procedure. Everything here runs on the UI thread.

#include <functional>
#include <string>
#include <vector>

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "desktop/deep_links.h"
#include "desktop/notifications.h"
#include "desktop/tray_menu.h"
#include "platform/notifier.h"
#include "platform/scheme_registrar.h"
#include "platform/tray.h"
#include "platform/url_opener.h"
#include "platform/window_shell.h"
#include "signin/desktop_sign_in.h"
#include "signin/secure_random.h"

namespace tandemo_helper {

struct DesktopFacilities {
  TrayFacility& tray;
  Notifier& notifier;
  UrlOpener& opener;
  SchemeRegistrar& schemes;
  SecureRandom& random;
};

class DesktopIntegration {
 public:
  // `stop_all` stops sharing and control and brings the main window back.
  DesktopIntegration(WindowShell& shell, AppState& state, AppLifecycle& lifecycle,
                     DesktopFacilities facilities, std::function<void()> stop_all);
  DesktopIntegration(const DesktopIntegration&) = delete;
  DesktopIntegration& operator=(const DesktopIntegration&) = delete;

  // The bodies of google_sign_in and show_notification.
  SignInCommands& sign_in() { return sign_in_; }
  NotificationCommands& notifications() { return notifications_; }

  // Every start: this program becomes the current user's handler of the "tandemo" scheme.
  // Failures are ignored; the program runs on without it.
  void register_deep_link_scheme();

  // A later launch's command line, program path first, and its startup id or activation token.
  void on_second_launch(const std::vector<std::string>& command_line, const Activation& activation);

  // Builds the tray icon and stores its stop item in AppState.stop_menu_item. A failure aborts
  // startup.
  Result<void> create_tray();
  // Whether the tray icon is on screen now (a desktop without a tray host shows none).
  bool tray_shown() const { return tray_.shown(); }

 private:
  // The main window and the quit procedure as the tray and the sign-in reach them.
  class ProgramActions final : public TrayActions, public SignInWindow {
   public:
    ProgramActions(WindowShell& shell, AppLifecycle& lifecycle, std::function<void()> stop_all)
        : shell_(shell), lifecycle_(lifecycle), stop_all_(std::move(stop_all)) {}
    void show_main_window(const Activation& activation) override;
    void show_main_window() override { show_main_window(Activation{}); }
    void stop_all() override;
    void request_quit() override;
    void load_in_main_window(const std::string& url) override;

   private:
    WindowShell& shell_;
    AppLifecycle& lifecycle_;
    std::function<void()> stop_all_;
  };

  AppState& state_;
  DesktopFacilities facilities_;
  ProgramActions actions_;
  DesktopSignIn sign_in_;
  ChatNotifications notifications_;
  DeepLinkDispatcher deep_links_;
  TrayMenu tray_;
};

}  // namespace tandemo_helper
