#pragma once

// What the program object needs from the desktop it runs on. backends/linux provides it on GTK,
// WebKitGTK and X11; a Windows build provides the same on WebView2 and Win32.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/activation.h"
#include "platform/command_router.h"
#include "platform/desktop_safety.h"
#include "platform/global_shortcut.h"
#include "platform/installer_launcher.h"
#include "platform/message_dialog.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/program_restart.h"
#include "platform/scheme_registrar.h"
#include "platform/synthesizer.h"
#include "platform/threads.h"
#include "platform/tray.h"
#include "platform/url_opener.h"
#include "platform/window_shell.h"

namespace tandemo_helper {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;

  virtual WindowShell& shell() = 0;
  virtual ThreadSupport& threads() = 0;
  virtual const AppPaths& paths() = 0;
  virtual TrayFacility& tray() = 0;
  virtual Notifier& notifier() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual SchemeRegistrar& scheme_registrar() = 0;
  // The operating system's input synthesis, owned from then on by the "remote-input" thread.
  virtual std::unique_ptr<Synthesizer> make_synthesizer() = 0;
  // Native message boxes (the update-ready question).
  virtual MessageDialogs& message_dialogs() = 0;
  // Starting the newly installed program in place of this process after an update.
  virtual ProgramRestart& program_restart() = 0;
  // The system's way of installing a downloaded update.
  virtual InstallerLauncher& installer_launcher() = 0;
  // The global-shortcut facility, with no shortcut registered; `handler` gets every press and
  // release of the shortcuts registered later (on the UI thread).
  virtual std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler) = 0;

  // Which promises to a user who allows remote control this desktop keeps; known once run() has
  // opened the display, and nothing holds before. It grants remote input where the desktop does.
  virtual DesktopSafety& safety() = 0;

  // Where the command channel's calls go; set before run().
  virtual void set_command_router(CommandRouter& router) = 0;
  // Where a later launch's command line (program path first) goes, on the UI thread, with the
  // launch's startup id or activation token for the window it brings up. The later launch itself
  // ends with status 0 before it opens any window.
  virtual void set_second_launch_handler(
      std::function<void(std::vector<std::string> command_line, Activation activation)>
          handler) = 0;
  // Runs the event loop until the program exits and returns the exit status. `setup` runs once
  // on the UI thread before anything else; its error ends the run.
  virtual Result<int> run(int argc, char** argv, std::function<Result<void>()> setup) = 0;
};

}  // namespace tandemo_helper
