/*
 * Writes a fetched file so that the destination changes as late as possible. The caller goes
 * through open, writes to fd(), then close and place, or discard on failure. open picks the mode
 * that the later steps branch on: a temporary file beside the target, the existing file itself, or
 * a special file. live_ tells discard whether there is anything to undo.
 */
#include "dest.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "plat/root.h"
#include "tftp.h"

namespace tftp {
namespace {

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t umaskNow() {
  // The mask can be read only by setting one, so it is zeroed for a moment and put back.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// The file is made in the target's own folder because rename cannot cross file systems. mkostemp
// fills in the X's and creates it with mode 0600, so place sets the mode later.
int makeTemp(const std::string& folder, std::string* path) {
  std::string name = folder + "/.tftpXXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) *path = name;
  return fd;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest; a write that takes nothing counts as failure,
    // or the loop might not end.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

Dest::~Dest() { closeFds(); }

void Dest::closeFds() {
  // When writing in place both fields hold the same descriptor, which must be closed once.
  if (fd_ >= 0 && fd_ != oldFd_) ::close(fd_);
  if (oldFd_ >= 0) ::close(oldFd_);
  fd_ = oldFd_ = -1;
}

int Dest::open(const std::string& phonePath) {
  std::string host = plat::path(phonePath);
  auto failed = [&] {
    std::fprintf(stderr, "File %s open failed : %s \n", phonePath.c_str(), std::strerror(errno));
    return ST_LOCAL;
  };
  existed_ = ::access(host.c_str(), F_OK) == 0;
  if (existed_ && ::stat(host.c_str(), &old_) != 0) return failed();
  if (existed_ && !S_ISREG(old_.st_mode)) {
    mode_ = Mode::Special;
    fd_ = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return failed();
    live_ = true;
    return 0;
  }
  target_ = host;
  if (existed_) {
    // Only a destination this process may write is replaced.
    oldFd_ = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
    if (oldFd_ < 0) return failed();
    char real[PATH_MAX];
    // For a link the real file is the target; renaming over the link would replace the link
    // itself.
    if (::realpath(host.c_str(), real) != nullptr) target_ = real;
  }
  fd_ = makeTemp(folderOf(target_), &temp_);
  if (fd_ < 0) {
    if (!existed_) return failed();
    // A folder that takes no new file: the destination itself is written, as it is
    // the only way the file can be fetched there.
    if (::ftruncate(oldFd_, 0) != 0) return failed();
    mode_ = Mode::InPlace;
    fd_ = oldFd_;
  }
  live_ = true;
  return 0;
}

void Dest::discard() {
  closeFds();
  if (!live_) return;
  live_ = false;
  const std::string* gone = mode_ == Mode::Temp ? &temp_ : mode_ == Mode::InPlace ? &target_ : nullptr;
  if (gone != nullptr && ::unlink(gone->c_str()) != 0)
    std::fprintf(stderr, "unlink failed : %s\n", std::strerror(errno));
}

int Dest::close() {
  // A special file may refuse fsync, so it is not asked.
  int rc = mode_ == Mode::Special ? 0 : ::fsync(fd_);
  if (rc == 0 && fd_ != oldFd_) {
    rc = ::close(fd_);
    // Cleared even when close fails, so that discard does not close the number again.
    fd_ = -1;
  }
  if (rc != 0) {
    std::fprintf(stderr, "write failed : %s\n", std::strerror(errno));
    discard();
    return ST_WRITE;
  }
  return 0;
}

int Dest::place(uid_t uid, gid_t gid) {
  if (mode_ != Mode::Temp) {  // the destination itself, which existed: its owner stays
    live_ = false;
    closeFds();
    return 0;
  }
  if (existed_) {
    ::chmod(temp_.c_str(), old_.st_mode & 07777);
    // Only root may give a file away: the old file is then rewritten where it is,
    // which keeps its owner, from the complete copy.
    if (::chown(temp_.c_str(), old_.st_uid, old_.st_gid) != 0) return copyIntoExisting();
  } else {
    ::chmod(temp_.c_str(), 0644 & ~umaskNow());
    if (::chown(temp_.c_str(), uid, gid) != 0) {
      std::fprintf(stderr, "chown failed : %s\n", std::strerror(errno));
      discard();
      return ST_LOCAL;
    }
  }
  // Owner and mode are set before this, so the new file appears under its final name complete, in
  // one step.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    std::fprintf(stderr, "write failed : %s\n", std::strerror(errno));
    discard();
    return ST_WRITE;
  }
  live_ = false;
  closeFds();
  return 0;
}

int Dest::copyIntoExisting() {
  int in = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0 && ::ftruncate(oldFd_, 0) == 0;
  uint8_t buf[8192];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = writeAll(oldFd_, buf, static_cast<size_t>(n));
  }
  if (ok) ok = ::fsync(oldFd_) == 0;
  // Saved because the close below may change errno before it is printed.
  int e = errno;
  if (in >= 0) ::close(in);
  if (!ok) std::fprintf(stderr, "write failed : %s\n", std::strerror(e));
  // mode_ is still Temp here, so on success too this removes the temporary copy and not the
  // destination.
  discard();
  return ok ? 0 : ST_WRITE;
}

}  // namespace tftp
