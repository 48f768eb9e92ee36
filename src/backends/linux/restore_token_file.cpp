#include "backends/linux/restore_token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace tandemo_helper {
namespace {

// Far more than any portal's token; a longer file is not one of ours.
constexpr std::size_t kLongestToken = 256;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool plausible_restore_token(std::string_view token) {
  if (token.empty() || token.size() > kLongestToken)
    return false;
  for (const char c : token) {
    if (c <= ' ' || c > '~')
      return false;
  }
  return true;
}

std::optional<std::string> RestoreTokenFile::load() const {
  if (!path_)
    return std::nullopt;
  std::ifstream file(*path_, std::ios::binary);
  if (!file)
    return std::nullopt;
  std::string token;
  // One byte more than a token may have, so that a longer file is seen as such.
  token.resize(kLongestToken + 1);
  file.read(token.data(), static_cast<std::streamsize>(token.size()));
  token.resize(static_cast<std::size_t>(file.gcount()));
  if (!plausible_restore_token(token))
    return std::nullopt;
  return token;
}

bool RestoreTokenFile::store(std::string_view token) const {
  if (!path_ || !plausible_restore_token(token))
    return false;
  std::error_code error;
  std::filesystem::create_directories(path_->parent_path(), error);
  // Written beside the file and renamed over it: a reader never sees half a token, and the new
  // file has the user's permissions only from its first byte on, whatever the umask or an older
  // file's mode.
  const std::filesystem::path partial = path_->string() + ".new";
  ::unlink(partial.c_str());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
  if (fd < 0)
    return false;
  const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_all(fd, token);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(partial.c_str(), path_->c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

void RestoreTokenFile::drop() const {
  if (path_)
    ::unlink(path_->c_str());
}

}  // namespace tandemo_helper
