#pragma once

// The desktop the program runs on under Windows: the WebView2 window shell, Win32 threads, the
// known folders, SendInput, task dialogs, updates through the per-user installer, the
// notification area (its balloons are the notifications), ShellExecuteExW and the URL scheme
// under HKCU, with one instance per user.

#include <memory>
#include <string>
#include <vector>

#include "backends/windows/known_folder_paths.h"
#include "backends/windows/message_window.h"
#include "backends/windows/notification_area.h"
#include "backends/windows/process_restart.h"
#include "backends/windows/registry_scheme_registrar.h"
#include "backends/windows/shell_url_opener.h"
#include "backends/windows/single_instance.h"
#include "backends/windows/task_dialogs.h"
#include "backends/windows/webview2_shell.h"
#include "backends/windows/win32_threads.h"
#include "platform/app_pages.h"
#include "platform/desktop_platform.h"

namespace tandemo_helper {

// Windows keeps each promise to a user who allows remote control: SendInput reaches every
// application of the session, topmost windows stay above the others, and a registered hot key
// reaches the program whichever window has the focus.
class WindowsSafety final : public DesktopSafety {
 public:
  SafetyPromises promises() const override { return {true, true, true}; }
};

class WindowsDesktop final : public DesktopPlatform {
 public:
  WindowsDesktop(ProgramIdentity identity, AppPageLoader pages);
  ~WindowsDesktop() override;

  WebView2Shell& webview2_shell() { return shell_; }

  WindowShell& shell() override { return shell_; }
  ThreadSupport& threads() override { return threads_; }
  const AppPaths& paths() override { return paths_; }
  TrayFacility& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  UrlOpener& url_opener() override { return url_opener_; }
  SchemeRegistrar& scheme_registrar() override { return schemes_; }
  std::unique_ptr<Synthesizer> make_synthesizer() override;
  MessageDialogs& message_dialogs() override { return dialogs_; }
  ProgramRestart& program_restart() override { return restart_; }
  InstallerLauncher& installer_launcher() override { return *launcher_; }
  std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler) override;
  DesktopSafety& safety() override { return safety_; }
  void set_command_router(CommandRouter& router) override { shell_.set_command_router(router); }
  void set_second_launch_handler(
      std::function<void(std::vector<std::string> command_line, Activation activation)> handler)
      override {
    second_launch_ = std::move(handler);
  }
  Result<int> run(int argc, char** argv, std::function<Result<void>()> setup) override;

 private:
  [[noreturn]] void end_with_error(const std::string& message);

  const ProgramIdentity identity_;
  KnownFolderPaths paths_;
  WebView2Shell shell_;
  Win32Threads threads_;
  std::unique_ptr<SingleInstance> instance_;
  ProcessRestart restart_;
  std::unique_ptr<InstallerLauncher> launcher_;
  NotificationAreaTray tray_;
  BalloonNotifier notifier_;
  ShellUrlOpener url_opener_;
  RegistrySchemeRegistrar schemes_;
  WindowsSafety safety_;
  // The task dialogs, once run() has made their owner (a hidden window of the UI thread); the
  // program takes this reference before then.
  class Dialogs final : public MessageDialogs {
   public:
    void show(const MessageDialogRequest& request, Answer answer) override {
      if (dialogs)
        dialogs->show(request, std::move(answer));
    }
    std::unique_ptr<MessageWindow> owner;
    std::unique_ptr<TaskDialogs> dialogs;
  };
  Dialogs dialogs_;
  std::function<void(std::vector<std::string>, Activation)> second_launch_;
  // Later launches that arrived before setup had finished, in order.
  std::vector<std::vector<std::string>> early_launches_;
  bool set_up_ = false;
};

}  // namespace tandemo_helper
