#pragma once

#include "app/desktop_platform.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/posix_threads.h"
#include "platform/linux/xdg_paths.h"

namespace tandemo_helper {

// The desktop the program runs on under Linux: the GTK window shell, pthreads, XDG folders and
// XTest input.
class LinuxDesktop final : public DesktopPlatform {
 public:
  explicit LinuxDesktop(const char* application_id) : shell_(application_id) {}

  GtkShell& gtk_shell() { return shell_; }

  WindowShell& shell() override { return shell_; }
  ThreadSupport& threads() override { return threads_; }
  const AppPaths& paths() override { return paths_; }
  std::unique_ptr<Synthesizer> make_synthesizer() override;
  void set_command_router(const AccessRules& rules, CommandHandler& handler) override {
    shell_.set_command_router(rules, handler);
  }
  Result<int> run(int argc, char** argv, std::function<Result<void>()> setup) override {
    return shell_.run(argc, argv, [setup = std::move(setup)](GtkShell&) { return setup(); });
  }

 private:
  GtkShell shell_;
  PosixThreads threads_;
  XdgPaths paths_;
};

}  // namespace tandemo_helper
