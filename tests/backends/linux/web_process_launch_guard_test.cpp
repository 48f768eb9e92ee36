// The program's recvmsg() (linked into this test as into the program): only a closed socket read
// the way WebKit reads a new process's PID gets an answer made up, and that answer names no
// process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

namespace {

struct Read {
  ssize_t received = -1;
  std::optional<pid_t> pid;  // from SCM_CREDENTIALS, if any came
};

// Reads once as WebKit's PID reader does, or with a larger buffer when `buffer_size` says so.
Read read_pid(int fd, std::size_t buffer_size = 1) {
  char buffer[8] = {};
  iovec iov{buffer, buffer_size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  Read read;
  read.received = ::recvmsg(fd, &message, 0);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header && message.msg_controllen > 0;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
      read.pid = credentials.pid;
    }
  }
  return read;
}

struct Pair {
  int ours = -1;
  int theirs = -1;
  Pair(int type, bool passcred) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, type, 0, ends), 0);
    theirs = ends[0];
    ours = ends[1];
    const int enable = passcred ? 1 : 0;
    EXPECT_EQ(::setsockopt(ours, SOL_SOCKET, SO_PASSCRED, &enable, sizeof enable), 0);
  }
  ~Pair() {
    ::close(ours);
    if (theirs >= 0)
      ::close(theirs);
  }
  void close_theirs() {
    ::close(theirs);
    theirs = -1;
  }
};

TEST(WebProcessLaunchGuard, APidSocketClosedUnreadGetsAPidOfNoProcess) {
  Pair pair(SOCK_SEQPACKET, true);
  pair.close_theirs();
  const Read read = read_pid(pair.ours);
  EXPECT_EQ(read.received, 1);
  ASSERT_TRUE(read.pid.has_value());
  EXPECT_EQ(*read.pid, INT_MAX);
  EXPECT_EQ(::kill(*read.pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(WebProcessLaunchGuard, EveryOtherReadIsLeftAsItIs) {
  {
    // A PID that was sent arrives as sent.
    Pair pair(SOCK_SEQPACKET, true);
    const char byte = 0;
    ASSERT_EQ(::send(pair.theirs, &byte, 1, 0), 1);
    const Read read = read_pid(pair.ours);
    EXPECT_EQ(read.received, 1);
    EXPECT_EQ(read.pid, std::optional<pid_t>(::getpid()));
  }
  struct Case {
    const char* what;
    int type;
    bool passcred;
    std::size_t buffer_size;
  };
  for (const Case& c : {Case{"no credentials asked for", SOCK_SEQPACKET, false, 1},
                        Case{"a stream socket", SOCK_STREAM, true, 1},
                        Case{"a read of more than one byte", SOCK_SEQPACKET, true, 8}}) {
    Pair pair(c.type, c.passcred);
    pair.close_theirs();
    const Read read = read_pid(pair.ours, c.buffer_size);
    EXPECT_EQ(read.received, 0) << c.what;
    EXPECT_NE(read.pid, std::optional<pid_t>(INT_MAX)) << c.what;
  }
}

}  // namespace
