#include "backends/linux/input/held_input_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "backends/linux/input/xtest_synthesizer.h"

namespace tandemo_helper {
namespace {

// The program's end of the socket. Writes are a few bytes on a socket the keeper drains at once,
// so they never wait in practice; a keeper that is gone only makes them fail.
class KeeperSocket final : public HeldInputSink {
 public:
  explicit KeeperSocket(int fd) : fd_(fd) {}
  ~KeeperSocket() override { ::close(fd_); }
  KeeperSocket(const KeeperSocket&) = delete;
  KeeperSocket& operator=(const KeeperSocket&) = delete;

  void write(std::span<const std::uint8_t> record) override {
    std::size_t sent = 0;
    while (sent < record.size()) {
      // MSG_NOSIGNAL: a keeper that died must not take the program down with SIGPIPE.
      const ssize_t n = ::send(fd_, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

constexpr int kKeeperFd = 3;

// The keeper's own process: nothing of the program's descriptors, output or signals.
void detach_from_program(int keeper_fd) {
  // Out of the way of the standard descriptors first: with one of them closed at start, the
  // socket may have got its number.
  const int moved = ::fcntl(keeper_fd, F_DUPFD, 10);
  if (moved >= 0)
    keeper_fd = moved;
  // Signals aimed at the program's process group (Ctrl+C in a terminal, a session's SIGTERM)
  // must leave the keeper to see the program's end and release what the program held.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    std::signal(signal_number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Whoever waits for the end of the program's output (or of a pipe the program inherited) must
  // not wait for the keeper as well.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; ++fd)
      ::dup2(null_fd, fd);
  }
  ::dup2(keeper_fd, kKeeperFd);
  if (::close_range(kKeeperFd + 1, ~0U, 0) != 0) {
    for (int fd = kKeeperFd + 1; fd < 1024; ++fd)
      ::close(fd);
  }
  (void)::chdir("/");
  ::prctl(PR_SET_NAME, "tandemo-release", 0, 0, 0);
}

void release_what_is_held(const HeldInputLedger& held, const std::string& display_name) {
  if (held.empty())
    return;
  XTestSynthesizer synthesizer(display_name);
  for (const HeldInputChange& release : held.releases()) {
    if (release.kind == HeldInputChange::Kind::kKeyUp)
      (void)synthesizer.release_key(release.code);
    else
      (void)synthesizer.release_button(static_cast<MouseButton>(release.code));
  }
  (void)synthesizer.flush();
}

[[noreturn]] void run_keeper(int keeper_fd, const std::string& display_name) {
  detach_from_program(keeper_fd);
  HeldInputLedger held;
  HeldInputDecoder decoder(held);
  std::uint8_t buffer[256];
  for (;;) {
    const ssize_t n = ::read(kKeeperFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;  // the program's end is closed: it has ended
    decoder.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  }
  release_what_is_held(held, display_name);
  ::_exit(0);
}

}  // namespace

std::shared_ptr<HeldInputSink> start_held_input_keeper(const std::string& display_name) {
  int ends[2];
  // Close-on-exec: neither the web processes nor anything else the program starts may hold the
  // program's end, or the keeper would not see the program end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return nullptr;
  const pid_t keeper = ::fork();
  if (keeper < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return nullptr;
  }
  if (keeper == 0) {
    ::close(ends[0]);
    run_keeper(ends[1], display_name);
  }
  ::close(ends[1]);
  return std::make_shared<KeeperSocket>(ends[0]);
}

}  // namespace tandemo_helper
