#include "update/update_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>

namespace tandemo_helper {
namespace {

long long unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<long long>(seconds);
}

}  // namespace

void log_update(const AppPaths& paths, std::string_view message) {
  const auto folder = paths.log_dir();
  if (!folder)
    return;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);

  const std::string file = (*folder / "updater.log").string();
  // O_APPEND puts each line at the current end even when two threads log close together.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  std::string line = std::to_string(unix_seconds_now());
  line += ' ';
  line += message;
  line += '\n';
  // One write call keeps the line whole; a short or failed write loses (part of) it silently.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace tandemo_helper
