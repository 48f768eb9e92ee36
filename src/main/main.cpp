// The process entry of tandemo-helper: resolves the service base URL, builds the program on the
// Linux desktop and runs it until the quit procedure ends the process.

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef TANDEMO_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "app/base_url.h"
#include "app/build_settings.h"
#include "app/embedded_pages.h"
#include "app/identity.h"
#include "app/program.h"
#include "backends/linux/descriptor_limit.h"
#include "backends/linux/linux_desktop.h"
#include "update/system_release.h"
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

int run(int argc, char** argv) {
  raise_descriptor_limit();
  Result<Url> base_url =
      resolve_base_url(read_base_url_variable(), build_settings::kProductionOrigin);
  if (!base_url)
    fatal("TANDEMO_URL must be a URL");

  g_set_prgname(identity::kPackageName);
  LinuxDesktop desktop(ProgramIdentity{identity::kProductName, identity::kAppIdentifier},
                       load_app_page);
  StartupHooks hooks;
#ifdef TANDEMO_TEST_HOOKS
  desktop.gtk_shell().set_web_context_setup(load_test_web_extensions);
  hooks.adjust_main_window = apply_main_window_test_hooks;
  hooks.after_setup = [&desktop] { open_test_windows(desktop.gtk_shell()); };
  hooks.adjust_updates = [&desktop](UpdaterInputs& inputs, UpdateSchedule& schedule) {
    std::vector<std::string> dpkg_options;
    std::string elevate;
    apply_update_test_hooks(inputs, schedule, dpkg_options, elevate);
    desktop.set_dpkg_options(std::move(dpkg_options), std::move(elevate));
  };
  hooks.spawn_update_checker = update_checker_spawn_for_tests();
  report_message_dialogs(desktop.gtk_message_dialogs());
  hooks.build_host_config = host_config_builder_for_tests();
  AppPagePreludeShell session_shell(desktop.shell());
  hooks.session_shell = &session_shell;
  hooks.consent_answer_time = consent_answer_time();
  if (portal_input_over_dbus())
    desktop.keep_input_on_dbus();
#endif
  std::optional<std::string> installer_type;
  std::string system_release;
#ifdef TANDEMO_PACKAGED_INSTALLER_TYPE
  // The executable built for a package records the package's type; its updates are the package
  // of the release the system runs now, which may be newer than the one it was built for.
  installer_type = TANDEMO_PACKAGED_INSTALLER_TYPE;
  if (std::ifstream os_release("/etc/os-release"); os_release) {
    std::stringstream text;
    text << os_release.rdbuf();
    system_release = debian_release_key(text.str());
  }
#endif
  Program program(desktop, std::move(*base_url), std::move(hooks), installer_type,
                  std::move(system_release));
  Result<int> status = program.run(argc, argv);
  if (!status)
    fatal(status.error().message);
  // Abandoned threads (task workers) may still hold references into the program: end the
  // process here rather than unwind under them.
  std::fflush(nullptr);
#ifdef TANDEMO_LEAK_CHECK_AT_EXIT
  // _Exit runs no exit handlers, the leak checker's among them: what the program and the threads
  // it left still reach is on their stacks, so whatever is found now is lost for good.
  __lsan_do_leak_check();
#endif
  std::_Exit(*status);
}

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  return tandemo_helper::run(argc, argv);
}
