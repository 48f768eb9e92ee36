#include "backends/linux/exec_restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backends/linux/gvariant_ptr.h"
#include "backends/linux/own_environment.h"
#include "backends/linux/running_executable.h"

namespace tandemo_helper {
namespace {

// Asks the bus to give the application's well-known name up, and waits for the answer, so the
// new image's registration cannot race the release of the old one.
void release_application_name(GApplication* application) {
  if (application == nullptr)
    return;
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  const char* id = g_application_get_application_id(application);
  if (bus == nullptr || id == nullptr)
    return;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

ExecRestart::ExecRestart(GApplication* application) : application_(application) {
  executable_ = running_executable().value_or(std::filesystem::path()).string();
  // The arguments as the process received them: NUL-terminated strings, one after another.
  std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  while (std::getline(command_line, argument, '\0'))
    arguments_.push_back(argument);
  if (arguments_.empty())
    arguments_.push_back(executable_);
}

Error ExecRestart::restart() {
  release_application_name(application_);
  std::vector<char*> argv;
  for (std::string& argument : arguments_)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The new image starts with the user's environment and makes its own settings again.
  clear_own_environment();
  ::execv(executable_.c_str(), argv.data());
  return make_error(std::string("cannot start ") + executable_ + ": " + std::strerror(errno));
}

}  // namespace tandemo_helper
