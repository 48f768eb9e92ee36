// The process entry of tandemo-helper: resolves the service base URL, assembles the program on
// the GTK window shell and runs the event loop until the quit procedure ends the process.

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/app_lifecycle.h"
#include "app/app_state.h"
#include "app/base_url.h"
#include "app/build_settings.h"
#include "app/command_handler.h"
#include "app/fit_and_center.h"
#include "app/host_config.h"
#include "app/identity.h"
#include "app/main_window.h"
#include "base/task_runtime.h"
#include "bridge/bridge_script.h"
#include "desktop/close_to_tray.h"
#include "input/input_channel.h"
#include "input/input_thread.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/input/xtest_synthesizer.h"
#include "platform/linux/posix_threads.h"
#include "platform/linux/xdg_paths.h"
#ifdef TANDEMO_TEST_HOOKS
#include "test_hooks.h"
#endif

namespace tandemo_helper {
namespace {

// Startup failures end the process like an unhandled fatal error: the message, status 101.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

struct Program {
  AppState& state;
  AppLifecycle& lifecycle;
  const AppPaths& paths;
  const HostConfig& config;
};

// The setup hook: runs once on the UI thread before the event loop serves anything else.
Result<void> setup(GtkShell& shell, const Program& program) {
  // Deep-link registration, the update checker and the deep-link handler come here, in that
  // order, once those facilities exist.

  // The close-to-tray preference is read before the main window exists: showing and framing the
  // window runs the event loop briefly, and a close click or a page call in that moment must
  // already see the stored preference.
  load_close_to_tray(program.paths, program.state.close_to_tray);

  std::string bridge(bridge_script());
  Result<WindowOptions> options = main_window_options(
      program.state.base_url, program.config.google_sign_in_host, bridge, program.lifecycle);
  if (!options)
    return options.error();
#ifdef TANDEMO_TEST_HOOKS
  apply_main_window_test_hooks(*options);
#endif
  Result<std::shared_ptr<Window>> main = shell.create_window(*options);
  if (!main)
    return main.error();
  fit_and_center(**main, shell);
  (void)(*main)->show();

  // The main window's close handler is part of its options above. The tray icon and its menu
  // (with the "stop" item stored in AppState.stop_menu_item) are created here once they exist.
#ifdef TANDEMO_TEST_HOOKS
  open_test_windows(shell);
#endif
  return {};
}

int run(int argc, char** argv) {
  // 1. The service base URL.
  Result<Url> base_url =
      resolve_base_url(read_base_url_variable(), build_settings::kProductionOrigin);
  if (!base_url)
    fatal("TANDEMO_URL must be a URL");

  // 2. The application on the window shell. Its plug-ins join here in this order as they are
  // built: single instance, deep link, opener, message dialogs, notifications, updater, global
  // shortcut (whose handler runs the stop procedure on Ctrl+Alt+S).
  g_set_prgname(identity::kPackageName);
  GtkShell shell(identity::kAppIdentifier);

  // 3. The input channel and the "remote-input" thread that owns its receiving end.
  PosixThreads threads;
  auto channel = std::make_shared<InputChannel>();
  Result<std::thread> input_thread =
      start_input_thread(channel, std::make_unique<XTestSynthesizer>(), threads);
  if (!input_thread)
    fatal("input thread");
  input_thread->detach();

  // 4. The shared state.
  AppState state(InputSender(channel), *base_url);

  // 5. The command handler and what the setup hook needs.
  XdgPaths paths;
  CloseToTrayPreference close_to_tray(state.close_to_tray, paths);
  TaskRuntime runtime;
  CommandBodies bodies;
  bodies.close_to_tray = &close_to_tray;
  CommandHandler handler(state, runtime, bodies);
  StateOnlySessionEnder session(state);
  NoPendingUpdate updates;
  AppLifecycle lifecycle(shell, state, session, updates);

  // 6. The host configuration, built on its own thread with an 8 MiB stack.
  Result<HostConfig> config = build_host_config_on_large_stack(threads);
  if (!config)
    fatal(config.error().message);
  shell.set_command_router(config->access_rules, handler);

  // 7. Build the application and run the event loop.
  Program program{state, lifecycle, paths, *config};
  Result<int> status = shell.run(argc, argv, [&program](GtkShell& s) { return setup(s, program); });
  if (!status)
    fatal("error while running Tandemo: " + status.error().message);
  // Background threads (input, exit timer, workers) may still hold references into this frame:
  // end the process here rather than unwind under them.
  std::fflush(nullptr);
  std::_Exit(*status);
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  return tandemo_helper::run(argc, argv);
}
