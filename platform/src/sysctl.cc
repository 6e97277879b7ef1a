/*
 * Answers the phone's sysctl from files in the root's state directory, where the name {1, 8} is
 * the file "1.8" and its bytes are the value. sysctl looks first for a failure marker, then for a
 * whole value, then for a paged one. A new value is only appended to a log, so later reads still
 * return what the file holds.
 */
#include "plat/sysctl.h"

#include <algorithm>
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
  // A marker without a usable number still has to fail the call, and 0 would mean that there is no
  // marker.
  if (std::fscanf(f, "%d", &e) != 1 || e <= 0) e = EIO;
  std::fclose(f);
  return e;
}

// Name "1.8" with the bytes 0x0a 0xff is logged as "1.8 2 0aff".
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

// The paged form: the value of the name without its last number, read from an offset.
// Only the page asked for is read, so a long value costs one page a call.
// 1 served, 0 when there is no paged value, -1 with errno.
int readPaged(const std::string& dir, const int* name, unsigned namelen, void* oldp,
              size_t* oldlenp) {
  // The name {4, 30, 8192} reads "4.30.paged" from offset 8192, so at least one number must remain
  // for the file name.
  if (namelen < 2) return 0;
  std::string file = dir + "/" + sysctlName(name, namelen - 1) + ".paged";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int off = name[namelen - 1];
  int result = 1;
  if (::fstat(fd, &st) != 0) {
    result = -1;
  } else if (off < 0) {
    errno = EINVAL;
    result = -1;
  } else {
    size_t size = static_cast<size_t>(st.st_size);
    size_t at = static_cast<size_t>(off);
    // A size of 10000, an offset of 8192 and a 4096-byte buffer give 1808 bytes. An offset at or
    // past the end succeeds with none.
    size_t want = (oldp == nullptr || at >= size) ? 0 : std::min(size - at, *oldlenp);
    size_t got = 0;
    while (got < want) {
      ssize_t r = ::pread(fd, static_cast<unsigned char*>(oldp) + got, want - got,
                          static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    // The file shrank after fstat, or a read failed. On success the length reports the size of the
    // whole value, not of the page copied.
    if (got < want) {
      errno = EIO;
      result = -1;
    } else {
      *oldlenp = size;
    }
  }
  ::close(fd);
  return result;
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
  // Checked first, so a marker fails reads and writes alike, even beside a value file.
  if (int e = failureOf(base)) {
    errno = e;
    return -1;
  }
  if (oldlenp != nullptr) {
    std::vector<unsigned char> value;
    if (!readAll(base, value)) {
      int paged = readPaged(dir, name, namelen, oldp, oldlenp);
      if (paged < 0) return -1;
      // A missing old value is an error only for a pure read; a call that also writes goes on and
      // leaves the length untouched.
      if (paged == 0 && newp == nullptr) {
        errno = ENOENT;
        return -1;
      }
    } else if (oldp == nullptr) {
      *oldlenp = value.size();  // size query
    } else {
      size_t n = value.size() < *oldlenp ? value.size() : *oldlenp;
      std::memcpy(oldp, value.data(), n);
      // A buffer that is too small gets the bytes that fit and then ENOMEM, and the call returns
      // before any new value is logged.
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
