// Installs a downloaded Debian package with the system's package manager: dpkg directly when the
// program runs as root, otherwise through pkexec, which asks for the administrator's consent in
// the desktop's own authentication dialog. Other installer formats are refused before anything is
// written to disk.

#include "backends/linux/linux_installer_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "backends/linux/own_environment.h"
#include "update/installer_format.h"

namespace tandemo_helper {
namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";
// The package manager the install command names, by the path it has on Debian: run as root, the
// program is never looked up in a PATH the session chose.
constexpr const char* kDpkgName = "dpkg";
constexpr const char* kDpkg = "/usr/bin/dpkg";
// dpkg looks for its helper programs (ldconfig, start-stop-daemon) in PATH, which a desktop
// user's PATH often lacks; as root it gets a fixed one rather than whatever the session had.
constexpr const char* kRootPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The package manager's own words, on one line: the update log holds one line per event.
std::string one_line(const std::string& output) {
  std::string line;
  bool space = false;
  for (char c : output) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !line.empty();
      continue;
    }
    if (space)
      line += ' ';
    space = false;
    line += c;
  }
  return line;
}

struct Outcome {
  int status = 0;  // the exit status, or 128 + the signal that ended it
  std::string output;
};

Result<Outcome> run_collecting_output(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
    return make_error(std::string("cannot start the package manager: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);

  std::vector<std::string> environment_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0 && !is_own_environment_entry(*entry))
      environment_text.emplace_back(*entry);
  }
  environment_text.emplace_back(kRootPath);
  std::vector<char*> environment;
  for (std::string& entry : environment_text)
    environment.push_back(entry.data());
  environment.push_back(nullptr);

  std::vector<std::string> argument_text = arguments;
  std::vector<char*> argv;
  for (std::string& argument : argument_text)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return make_error(std::string("cannot start ") + arguments[0] + ": " + std::strerror(spawned));
  }

  Outcome outcome;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    outcome.output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);

  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR)
      return make_error(std::string("lost the package manager: ") + std::strerror(errno));
  }
  if (WIFEXITED(wait_status))
    outcome.status = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status))
    outcome.status = 128 + WTERMSIG(wait_status);
  return outcome;
}

class DpkgInstallerLauncher final : public InstallerLauncher {
 public:
  DpkgInstallerLauncher(std::vector<std::string> dpkg_options, std::string elevate)
      : dpkg_options_(std::move(dpkg_options)), elevate_(std::move(elevate)) {}

  Result<void> can_launch(InstallerKind kind) const override {
    if (kind == InstallerKind::kDeb)
      return {};
    return make_error(std::string("cannot install a ") + installer_kind_name(kind) +
                      " installer on Linux");
  }

  Result<void> launch(const InstallCommand& command) override {
    std::vector<std::string> arguments;
    if (!elevate_.empty())
      arguments.push_back(elevate_);
    else if (::geteuid() != 0)
      arguments.push_back(kPkexec);
    arguments.push_back(command.program == kDpkgName ? kDpkg : command.program);
    arguments.insert(arguments.end(), dpkg_options_.begin(), dpkg_options_.end());
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());

    auto outcome = run_collecting_output(arguments);
    if (!outcome)
      return outcome.error();
    if (outcome->status == 0)
      return {};
    std::string message =
        arguments.front() + " exited with status " + std::to_string(outcome->status);
    const std::string said = one_line(outcome->output);
    if (!said.empty())
      message += ": " + said;
    return make_error(message);
  }

 private:
  std::vector<std::string> dpkg_options_;
  std::string elevate_;
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_platform_installer_launcher(
    std::vector<std::string> dpkg_options, std::string elevate) {
  return std::make_unique<DpkgInstallerLauncher>(std::move(dpkg_options), std::move(elevate));
}

}  // namespace tandemo_helper
