#include "netns.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {
namespace {

// The namespace the process had before it made one of its own.
struct stat g_before;
bool g_haveBefore = false;

bool sameNs(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

bool ownNamespace() {
  struct stat mine, first;
  if (!g_haveBefore || ::stat("/proc/thread-self/ns/net", &mine) != 0 || sameNs(mine, g_before)) return false;
  // Process 1's namespace is the host's, where it can be seen at all.
  return ::stat("/proc/1/ns/net", &first) != 0 || !sameNs(mine, first);
}

}  // namespace

std::string privateNetwork() {
  if (!g_haveBefore) {
    if (::stat("/proc/thread-self/ns/net", &g_before) != 0) return "cannot see this process's namespace";
    g_haveBefore = true;
  }
  if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  if (!ownNamespace()) return "still in the host's network namespace";
  if (std::system("ip link set lo up && ip addr add 127.0.0.2/8 dev lo") != 0) return "ip could not set up lo";
  return "";
}

bool netSysctl(const std::string& name, const std::string& value) {
  if (!ownNamespace()) return false;
  int fd = ::open(("/proc/sys/" + name).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace kit
