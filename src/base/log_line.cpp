#include "base/log_line.h"

#include <cstdio>

namespace tandemo_helper {

void write_log_line(const std::string& line) {
  // One call per line: stdio's stream lock keeps lines from two threads whole.
  std::fprintf(stderr, "tandemo-helper: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace tandemo_helper
