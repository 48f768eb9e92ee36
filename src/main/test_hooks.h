#pragma once

// Hooks compiled only into tandemo-helper-test, the build the end-to-end tests drive. Nothing a
// page can reach: they read environment variables once, at startup.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/host_config.h"
#include "backends/linux/gtk_message_dialogs.h"
#include "backends/linux/gtk_shell.h"
#include "update/update_checker.h"
#include "update/updater.h"

namespace tandemo_helper {

// TANDEMO_TEST_WEB_EXTENSIONS: a folder of WebKit web process extensions loaded into every page's
// process (the benchmarks give their pages a finer clock this way). A web context setup of the
// shell, so that the context is not made before the program's own environment is set.
void load_test_web_extensions(WebKitWebContext* context);

// Prints the main window's address and a line for each page load it announces;
// TANDEMO_TEST_MAIN_PRELUDE: a script run in the main window's top frame before the bridge.
void apply_main_window_test_hooks(WindowOptions& options);

// TANDEMO_TEST_WINDOWS: a JSON array of {"label", "page", "script"}; each becomes a window with
// that label showing the embedded page, with the script at document start.
// TANDEMO_TEST_REPORT_WEB_SETTINGS: then prints each window's web settings as WebKit holds them.
void open_test_windows(GtkShell& shell);

// The update server hooks of update_test_hooks.h, and
// TANDEMO_TEST_DPKG_ROOT: dpkg installs into this throwaway root, never the machine's own;
// TANDEMO_TEST_ELEVATE: a stand-in for pkexec, run with dpkg's command line.
void apply_update_test_hooks(UpdaterInputs& inputs, UpdateSchedule& schedule,
                             std::vector<std::string>& dpkg_options, std::string& elevate);

// TANDEMO_TEST_UPDATE_THREAD_FAILURE: the update-checker thread cannot be started, as when the
// system has no threads left to give.
UpdateChecker::Spawn update_checker_spawn_for_tests();

// Prints each message box as the user sees it, read back from the widgets:
// "update dialog: {json}".
void report_message_dialogs(GtkMessageDialogs& dialogs);

// The host configuration the test build runs with. TANDEMO_TEST_HOST_CONFIG_FAILURE: building it
// throws with that text. TANDEMO_TEST_GOOGLE_SIGN_IN_HOST: the sign-in host the main window
// admits, so that a loopback server can stand in for it.
std::function<HostConfig()> host_config_builder_for_tests();

// TANDEMO_TEST_CONSENT_SECONDS: how long the consent prompt waits for an answer, instead of the
// real minute, so that a test can see the prompt give up.
std::chrono::milliseconds consent_answer_time();

// TANDEMO_TEST_PORTAL_INPUT=dbus: remote input on Wayland goes over the portal's D-Bus calls even
// where libei could carry it, so that a benchmark can compare the two routes in one build.
bool portal_input_over_dbus();

// The window shell as the session feature sees it in the test build: with
// TANDEMO_TEST_APP_PAGE_PRELUDE set, that script runs first in every window of the program's own
// pages (the prompt, the banner, the strips), so that a test can watch those pages.
class AppPagePreludeShell final : public WindowShell {
 public:
  explicit AppPagePreludeShell(WindowShell& shell);

  std::shared_ptr<Window> window(std::string_view label) override { return shell_.window(label); }
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::optional<Monitor> primary_monitor() const override { return shell_.primary_monitor(); }
  std::vector<Monitor> monitors() const override { return shell_.monitors(); }
  bool post(std::function<void()> task) override { return shell_.post(std::move(task)); }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    return shell_.post_after(delay, std::move(task));
  }
  void exit(int status) override { shell_.exit(status); }
  void hide_all_windows() override { shell_.hide_all_windows(); }

 private:
  WindowShell& shell_;
  std::string prelude_;
};

}  // namespace tandemo_helper
