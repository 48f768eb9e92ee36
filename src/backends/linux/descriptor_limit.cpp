#include "backends/linux/descriptor_limit.h"

#include <dirent.h>
#include <errno.h>
#include <sys/resource.h>

namespace tandemo_helper {

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
    return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

std::optional<long> free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::nullopt;
  if (limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr)
    return errno == EMFILE || errno == ENFILE ? std::optional<long>(0) : std::nullopt;
  long open = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.')
      ++open;
  }
  ::closedir(folder);
  // The folder's own descriptor was counted and is closed again.
  return static_cast<long>(limit.rlim_cur) - (open - 1);
}

}  // namespace tandemo_helper
