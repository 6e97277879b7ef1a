// The kernel's text, copied into a file once per run so that frames read it with
// positioned reads instead of one kernel query each.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "plat/err.h"
#include "plat/sysctl.h"
#include "unwind.h"

namespace ozk {
namespace {

constexpr size_t kPage = 1024;
constexpr int CTL_ZEL = 4;
constexpr int ZEL_KTEXT = 0x36;

}  // namespace

int fetchKernelText(int fd, uint64_t* size) {
  uint8_t buf[kPage];
  size_t len = 0;
  size_t offset = 0;
  if (::ftruncate(fd, 0) != 0) {
    zel::warn("r/w zel.txt buflen=%d, offset=%d", 0, 0);
    return -1;
  }
  do {
    // A last page the kernel fills only in part is written whole: clear it first so
    // the file holds no bytes of the page before.
    std::memset(buf, 0, sizeof buf);
    len = kPage;
    int name[3] = {CTL_ZEL, ZEL_KTEXT, static_cast<int>(offset)};
    bool ok = plat::sysctl(name, 3, buf, &len, nullptr, 0) >= 0;
    if (ok && len > kKernelTextMax) {
      errno = EFBIG;
      ok = false;
    }
    if (ok) {
      ssize_t w;
      do {
        w = ::pwrite(fd, buf, kPage, static_cast<off_t>(offset));
      } while (w < 0 && errno == EINTR);
      if (w >= 0 && w != static_cast<ssize_t>(kPage)) errno = ENOSPC;
      ok = w == static_cast<ssize_t>(kPage);
    }
    if (!ok) {
      zel::warn("r/w zel.txt buflen=%d, offset=%d", static_cast<int>(len), static_cast<int>(offset));
      return -1;
    }
    offset += kPage;
  } while (offset < len);
  *size = len;
  return 0;
}

}  // namespace ozk
