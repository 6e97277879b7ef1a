#include "stdfds.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "plat/root.h"

namespace ping {

bool openStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is this one.
    int got = ::open(plat::path("/dev/null").c_str(), O_RDWR);
    if (got < 0) return false;
    if (got != fd) {
      ::close(got);
      errno = EBADF;
      return false;
    }
  }
  return true;
}

}  // namespace ping
