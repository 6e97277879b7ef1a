#include "plat/sysctl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plat/root.h"

namespace plat {
namespace {

bool readAll(const std::string& file, std::vector<unsigned char>& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

// errno of a failure marker, 0 when the name has none.
int failureOf(const std::string& base) {
  std::string marker = base + ".fail";
  FILE* f = std::fopen(marker.c_str(), "re");
  if (f == nullptr) return 0;
  int e = 0;
  if (std::fscanf(f, "%d", &e) != 1 || e <= 0) e = EIO;
  std::fclose(f);
  return e;
}

int record(const std::string& dir, const std::string& name, const void* data, size_t len) {
  std::string line = name + " " + std::to_string(len) + " ";
  static const char hex[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    line += hex[p[i] >> 4];
    line += hex[p[i] & 15];
  }
  line += "\n";
  return appendLine(dir + "/writes.log", line);
}

}  // namespace

std::string sysctlName(const int* name, unsigned namelen) {
  std::string out;
  for (unsigned i = 0; i < namelen; ++i) {
    if (i) out += '.';
    out += std::to_string(name[i]);
  }
  return out;
}

int sysctl(const int* name, unsigned namelen, void* oldp, size_t* oldlenp, const void* newp,
           size_t newlen) {
  if (name == nullptr || namelen == 0 || namelen > 12) {
    errno = EINVAL;
    return -1;
  }
  std::string dir = statePath("sysctl");
  std::string key = sysctlName(name, namelen);
  std::string base = dir + "/" + key;
  if (int e = failureOf(base)) {
    errno = e;
    return -1;
  }
  if (oldlenp != nullptr) {
    std::vector<unsigned char> value;
    if (!readAll(base, value)) {
      if (newp == nullptr) {
        errno = ENOENT;
        return -1;
      }
    } else if (oldp == nullptr) {
      *oldlenp = value.size();  // size query
    } else {
      size_t n = value.size() < *oldlenp ? value.size() : *oldlenp;
      std::memcpy(oldp, value.data(), n);
      bool cut = n < value.size();
      *oldlenp = n;
      if (cut) {
        errno = ENOMEM;
        return -1;
      }
    }
  }
  if (newp != nullptr) {
    if (makeDirs(dir) != 0 || record(dir, key, newp, newlen) != 0) {
      errno = EIO;
      return -1;
    }
  }
  return 0;
}

}  // namespace plat
