// The command thread: the local datagram socket "/usr/tmp/ntpcmd", one record at a time,
// an hourly time stamp while idle, and a new socket after persistent errors.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "command.h"
#include "daemon.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/trace.h"
#include "zel/localbind.h"

namespace ntp {
namespace {

constexpr int kErrorsMax = 12;
constexpr int kNoMemoryStatus = 75;

[[noreturn]] void endProcess(int status) {
  // _exit flushes no streams, so buffered output has to be written first.
  std::fflush(nullptr);
  ::_exit(status);
}

// The socket, owner-only: only the daemon's own user and root may reach it.
int openCommandSocket() {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_PASSCRED makes the kernel attach the sender's credentials to each record, which
  // senderAllowed depends on.
  int on = 1;
  if (zel::localbind(fd, kNtpCmdSocket) != 0 || ::chmod(plat::path(kNtpCmdSocket).c_str(), 0600) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    // close may change errno, which cmdThread uses as the exit status.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool senderAllowed(struct msghdr& msg) {
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
    // A truncated credentials entry is refused, as the copy below would read past its end.
    if (c->cmsg_len < CMSG_LEN(sizeof(struct ucred))) return false;
    struct ucred cred;
    std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
    if (cred.uid == 0 || cred.uid == plat::geteuid()) return true;
    zel::syslog(0x80000008, "Cmd: refused from uid %u\n", static_cast<unsigned>(cred.uid));
    return false;
  }
  // A record that carries no credentials is refused as well.
  return false;
}

int msOf(const struct timeval& tv) {
  // Rounds up, so that 1 microsecond becomes 1 ms and not 0, which would make poll return at once;
  // 65 seconds give 65000.
  long long ms = static_cast<long long>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Reads the signal pipe; the end signals end the process here.
void takeSignals() {
  int sig;
  while ((sig = plat::sigpipeRead()) >= 0)
    if (sig == plat::ZSIGTERM || sig == plat::ZSIGINT) endOnSignal(sig);
}

void serveSocket(int fd, t_ntpCommand& record, struct timeval& timeout) {
  // Counts errors since the last record received; at 12 the function returns and cmdThread opens a
  // new socket.
  int errors = 0;
  while (errors < kErrorsMax) {
    std::memset(&record, 0, sizeof record);
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {plat::sigpipeFd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, msOf(timeout));
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      takeSignals();
      // After a signal alone the next wait starts over with the same timeout, since hourTimeout is
      // skipped.
      if (!(fds[0].revents & POLLIN)) continue;
    }
    if (ready > 0) {
      uint8_t data[kNtpCmdSize];
      struct sockaddr_un from = {};
      alignas(struct cmsghdr) uint8_t control[CMSG_SPACE(sizeof(struct ucred))];
      struct iovec iov = {data, sizeof data};
      struct msghdr msg = {};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      // MSG_DONTWAIT keeps the thread from blocking here, where it would not see the signal pipe;
      // finding nothing to read is no error.
      ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ++errors;
        continue;
      }
      errors = 0;
      if (senderAllowed(msg)) {
        decodeNtpCommand(&record, data, static_cast<size_t>(n));
        // cmdDispatch writes its answer into the record itself, so a result of 1 sends those bytes
        // back whole. A failed reply sets the count to 1, and the next record received clears it.
        if (cmdDispatch(record) &&
            ::sendto(fd, record.bytes, kNtpCmdSize, 0, reinterpret_cast<struct sockaddr*>(&from), msg.msg_namelen) !=
                static_cast<ssize_t>(kNtpCmdSize))
          errors = 1;
      }
    } else if (ready < 0 && errno != EINTR) {
      ++errors;
    }
    // Runs after a timeout, a received record or a failed poll. Only a timeout passes 0 and so
    // logs the time stamp.
    hourTimeout(&timeout, ready);
  }
  zel::syslog(0x80000008, "Severely errored cmd socket; Restarting...\n");
}

void* cmdThread(void*) {
  blockAllDaemonSignals();
  std::unique_ptr<t_ntpCommand> record(new (std::nothrow) t_ntpCommand);
  if (!record) endProcess(kNoMemoryStatus);
  // The first wait is 65 seconds; from then on hourTimeout sets it. It lives outside the loop, so
  // a new socket carries on with the same value.
  struct timeval timeout = {65, 0};
  for (;;) {
    int fd = openCommandSocket();
    if (fd < 0) endProcess(errno);
    serveSocket(fd, *record, timeout);
    ::close(fd);
  }
}

}  // namespace

int startCommandThread() {
  pthread_t thread;
  int rc = ::pthread_create(&thread, nullptr, cmdThread, nullptr);
  if (rc == 0) ::pthread_detach(thread);
  return rc;
}

}  // namespace ntp
