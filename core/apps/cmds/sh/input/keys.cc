/*
 * Reads input while also watching the signal pipe, so signal work is done during a wait and the
 * read then resumes.
 */
#include "input/keys.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "program/shell.h"

namespace sh {
namespace {

int g_pushed = -1;

}  // namespace

ssize_t waitRead(int fd, void* buf, size_t size) {
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {signalFd(), POLLIN, 0}};
    // Without a signal pipe only fd is polled, and p[1].revents keeps its initial 0.
    int rc = ::poll(p, signalFd() >= 0 ? 2 : 1, -1);
    if (rc < 0 && errno != EINTR) return -1;
    if (rc < 0 || (p[1].revents & POLLIN)) {
      handleSignals();
      continue;
    }
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      handleSignals();
      continue;
    }
    return n;
  }
}

int readKey() {
  if (g_pushed >= 0) {
    int c = g_pushed;
    g_pushed = -1;
    return c;
  }
  // Unsigned, so byte 0xFF is returned as 255 and not as the -1 that means the end.
  unsigned char c;
  ssize_t n = waitRead(0, &c, 1);
  return n == 1 ? c : -1;
}

void unreadKey(int c) { g_pushed = c; }

size_t typedAhead() {
  int waiting = 0;
  if (::ioctl(0, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
}

}  // namespace sh
