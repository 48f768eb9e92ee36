#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backends/linux/desktop_entry.h"
#include "backends/linux/display_safety.h"
#include "backends/linux/exec_restart.h"
#include "backends/linux/gio_url_opener.h"
#include "backends/linux/gobject_ptr.h"
#include "backends/linux/gtk_message_dialogs.h"
#include "backends/linux/gtk_shell.h"
#include "backends/linux/libnotify_notifier.h"
#include "backends/linux/linux_installer_launcher.h"
#include "backends/linux/posix_threads.h"
#include "backends/linux/sni_tray.h"
#include "backends/linux/xdg_paths.h"
#include "input/held_input_reporting.h"
#include "platform/app_pages.h"
#include "platform/desktop_platform.h"

namespace tandemo_helper {

// The desktop the program runs on under Linux: the GTK window shell, pthreads, XDG folders,
// XTest input (the desktop portal's remote-desktop session on Wayland), GTK message boxes, updates
// installed with dpkg and restarted in place, a StatusNotifierItem tray, libnotify, GIO's default
// applications and a desktop file for the URL scheme.
class LinuxDesktop final : public DesktopPlatform {
 public:
  LinuxDesktop(ProgramIdentity identity, AppPageLoader pages);

  GtkShell& gtk_shell() { return shell_; }
  GtkMessageDialogs& gtk_message_dialogs() { return dialogs_; }
  // Options given to dpkg before its install action (the tests' own package database), and the
  // program that runs it in place of pkexec (empty: pkexec).
  void set_dpkg_options(std::vector<std::string> options, std::string elevate = {}) {
    launcher_ = make_platform_installer_launcher(std::move(options), std::move(elevate));
  }
  // Remote input on Wayland over the portal's D-Bus calls even where libei could carry it (the
  // benchmark's comparison of the two). Before the synthesiser is made.
  void keep_input_on_dbus() { input_through_eis_ = false; }

  WindowShell& shell() override { return shell_; }
  ThreadSupport& threads() override { return threads_; }
  const AppPaths& paths() override { return paths_; }
  TrayFacility& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  UrlOpener& url_opener() override { return url_opener_; }
  SchemeRegistrar& scheme_registrar() override { return schemes_; }
  std::unique_ptr<Synthesizer> make_synthesizer() override;
  std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler) override;
  DesktopSafety& safety() override { return safety_; }
  void set_command_router(CommandRouter& router) override { shell_.set_command_router(router); }
  void set_second_launch_handler(
      std::function<void(std::vector<std::string> command_line, Activation activation)> handler)
      override {
    shell_.set_second_launch_handler(std::move(handler));
  }
  MessageDialogs& message_dialogs() override { return dialogs_; }
  ProgramRestart& program_restart() override { return restart_; }
  InstallerLauncher& installer_launcher() override { return *launcher_; }
  Result<int> run(int argc, char** argv, std::function<Result<void>()> setup) override;

 private:
  // First of all: the keeper of held input is forked while the process has a single thread.
  std::shared_ptr<HeldInputSink> held_input_keeper_;
  // Decoded before the shell exists, so every window gets the icon.
  std::vector<GObjectPtr<GdkPixbuf>> icons_;
  const ProgramIdentity identity_;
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
  // Remote input on Wayland: granted through the safety survey, sent by the input thread.
  std::shared_ptr<PortalRemoteDesktop> portal_;
  DisplaySafety safety_;
  bool input_through_eis_ = true;
};

}  // namespace tandemo_helper
