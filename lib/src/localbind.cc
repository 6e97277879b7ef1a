#include "zel/localbind.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/root.h"

namespace zel {

int localaddr(const char* path, struct sockaddr_un* addr, socklen_t* len) {
  if (path == nullptr || addr == nullptr || len == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (std::strlen(path) >= static_cast<size_t>(kLocalPathMax)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string host = plat::path(path);
  if (host.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, host.c_str(), host.size() + 1);
  *len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + host.size() + 1);
  return 0;
}

int localbind(int sock, const char* path) {
  struct sockaddr_un addr;
  socklen_t len;
  if (localaddr(path, &addr, &len) != 0) return -1;
  // A stale socket of an earlier run goes; anything else at the path (a file, a link,
  // a directory) stays, and bind then fails on it.
  struct stat st;
  if (::lstat(addr.sun_path, &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(addr.sun_path);
  return ::bind(sock, reinterpret_cast<struct sockaddr*>(&addr), len);
}

}  // namespace zel
