// cat: the phone's file display. Its operands are phone paths, as the debug shell's
// show commands give them ("/bin/cat /etc/inetd/dhcp.conf"); the host's cat would read
// the host's own /etc. A path that already lies inside this root (a test's script
// naming "$ZEL_ROOT/...") is taken as it is; no operand or "-" is the standard input.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "plat/root.h"
#include "zel/procentry.h"

namespace {

bool copy(int fd) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      ssize_t w = ::write(STDOUT_FILENO, buf + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      at += w;
    }
  }
}

std::string hostPath(const char* operand) {
  const std::string& root = plat::root();
  std::string op = operand;
  if (!root.empty() && op.compare(0, root.size() + 1, root + "/") == 0) return op;
  return plat::path(op);
}

}  // namespace

namespace cat {

int main(int argc, char** argv, char**) {
  if (argc < 2) return copy(STDIN_FILENO) ? 0 : 1;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-") == 0) {
      if (!copy(STDIN_FILENO)) status = 1;
      continue;
    }
    int fd = ::open(hostPath(argv[i]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, argv[i], std::strerror(errno));
      status = 1;
      continue;
    }
    if (!copy(fd)) {
      std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, argv[i], std::strerror(errno));
      status = 1;
    }
    ::close(fd);
  }
  return status;
}

}  // namespace cat

ZEL_PROGRAM("cat", cat::main)
