#include "zel/localbind.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "plat/root.h"

namespace zel {

int localbind(int sock, const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (std::strlen(path) >= static_cast<size_t>(kLocalPathMax)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string host = plat::path(path);
  struct sockaddr_un addr {};
  if (host.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, host.c_str(), host.size() + 1);
  ::unlink(host.c_str());  // a stale socket file of an earlier run
  return ::bind(sock, reinterpret_cast<struct sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + host.size() + 1));
}

}  // namespace zel
