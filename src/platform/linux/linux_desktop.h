#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/desktop_platform.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/display_safety.h"
#include "platform/linux/exec_restart.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/gtk_message_dialogs.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/linux_installer_launcher.h"
#include "platform/linux/posix_threads.h"
#include "platform/linux/sni_tray.h"
#include "platform/linux/xdg_paths.h"

namespace tandemo_helper {

// The desktop the program runs on under Linux: the GTK window shell, pthreads, XDG folders,
// XTest input, GTK message boxes, updates installed with dpkg and restarted in place, a
// StatusNotifierItem tray, libnotify, GIO's default applications and a desktop file for the URL
// scheme.
class LinuxDesktop final : public DesktopPlatform {
 public:
  explicit LinuxDesktop(const char* application_id);

  GtkShell& gtk_shell() { return shell_; }
  GtkMessageDialogs& gtk_message_dialogs() { return dialogs_; }
  // Options given to dpkg before its install action (the tests' own package database).
  void set_dpkg_options(std::vector<std::string> options) {
    launcher_ = make_platform_installer_launcher(std::move(options));
  }

  WindowShell& shell() override { return shell_; }
  ThreadSupport& threads() override { return threads_; }
  const AppPaths& paths() override { return paths_; }
  TrayFacility& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  UrlOpener& url_opener() override { return url_opener_; }
  SchemeRegistrar& scheme_registrar() override { return schemes_; }
  std::unique_ptr<Synthesizer> make_synthesizer() override;
  std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler) override;
  const DesktopSafety& safety() override { return safety_; }
  void set_command_router(const AccessRules& rules, CommandHandler& handler) override {
    shell_.set_command_router(rules, handler);
  }
  void set_second_launch_handler(
      std::function<void(std::vector<std::string> command_line)> handler) override {
    shell_.set_second_launch_handler(std::move(handler));
  }
  MessageDialogs& message_dialogs() override { return dialogs_; }
  ProgramRestart& program_restart() override { return restart_; }
  InstallerLauncher& installer_launcher() override { return *launcher_; }
  Result<int> run(int argc, char** argv, std::function<Result<void>()> setup) override;

 private:
  // Decoded before the shell exists, so every window gets the icon.
  std::vector<GObjectPtr<GdkPixbuf>> icons_;
  GtkShell shell_;
  PosixThreads threads_;
  XdgPaths paths_;
  GtkMessageDialogs dialogs_;
  ExecRestart restart_;
  std::unique_ptr<InstallerLauncher> launcher_;
  SniTray tray_;
  LibnotifyNotifier notifier_;
  GioUrlOpener url_opener_;
  DesktopEntryRegistrar schemes_;
  DisplaySafety safety_;
};

}  // namespace tandemo_helper
