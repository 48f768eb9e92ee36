#include "private_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number and a line feed once it accepts connections; closing the
  // pipe before the line feed has arrived makes Xvfb give up.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  char c = 0;
  while (pid_ > 0 && poll(&ready, 1, 15000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  if (c == '\n' && !number.empty())
    name_ = ":" + number;
  close(fds[0]);
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
