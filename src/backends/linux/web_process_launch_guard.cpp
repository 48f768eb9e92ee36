// WebKit learns the PID of each web and network process it starts from a one-byte message that
// the new process sends first thing, with its credentials attached, over a socket of its own (a
// sequenced-packet socket pair with SO_PASSCRED on WebKit's end). When the process dies before it
// has sent it, killed or crashed at once, WebKit's reader finds the socket closed and ends the
// whole program with g_error(), although the same process dying a moment later is handled as a
// crash of that process: its web views are told, and the program's crash handling reloads them.
//
// This program's executable defines recvmsg() for the libraries it uses, so that exactly that
// read (a closed socket that asked for credentials, read with one byte and room for one set of
// credentials) gets the answer of a process that cannot exist: WebKit goes on to connect to it,
// finds that connection closed too, and reports the crash like any other. Every other read is the
// system call itself, untouched.

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

// Above any PID the kernel hands out (pid_max is at most 2^22), so a signal sent to it later
// reaches no process.
constexpr pid_t kNoSuchProcess = INT_MAX;

bool int_socket_option(int fd, int option, int expected) {
  int value = 0;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 && value == expected;
}

bool is_closed_pid_socket(int fd, const msghdr& message, int flags, std::size_t control_room) {
  return flags == 0 && message.msg_name == nullptr && message.msg_iovlen == 1 &&
         message.msg_iov != nullptr && message.msg_iov[0].iov_len == 1 &&
         message.msg_controllen == 0 && control_room >= CMSG_SPACE(sizeof(ucred)) &&
         int_socket_option(fd, SO_TYPE, SOCK_SEQPACKET) && int_socket_option(fd, SO_PASSCRED, 1);
}

ssize_t answer_for_vanished_process(msghdr& message, std::size_t control_room) {
  message.msg_controllen = control_room;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred credentials{kNoSuchProcess, ::getuid(), ::getgid()};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  message.msg_controllen = CMSG_SPACE(sizeof(ucred));
  static_cast<char*>(message.msg_iov[0].iov_base)[0] = 0;
  return 1;
}

}  // namespace

extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  const std::size_t control_room = message != nullptr ? message->msg_controllen : 0;
  const ssize_t received = ::syscall(SYS_recvmsg, fd, message, flags);
  if (received != 0 || message == nullptr ||
      !is_closed_pid_socket(fd, *message, flags, control_room))
    return received;
  return answer_for_vanished_process(*message, control_room);
}
