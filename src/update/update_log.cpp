#include "update/update_log.h"

#include <chrono>
#include <cstdio>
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

  // Append mode puts each line at the current end even when two threads log close together.
  std::FILE* file = std::fopen((*folder / "updater.log").string().c_str(), "ab");
  if (file == nullptr)
    return;
  std::string line = std::to_string(unix_seconds_now());
  line += ' ';
  line += message;
  line += '\n';
  // One unbuffered write keeps the line whole; a short or failed write loses (part of) it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  [[maybe_unused]] const size_t written = std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace tandemo_helper
