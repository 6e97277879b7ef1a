// size and ver: the section sizes and the version text of executable images, read
// through the one image header reader of the support library.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "builtins/builtins.h"
#include "plat/root.h"
#include "zel/exechdr.h"

namespace sh {
namespace {

// Reports a failed open itself under the name as typed, so callers just skip a negative result. An
// open descriptor is theirs to close.
int openImage(const char* name) {
  int fd = ::open(plat::path(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::perror(name);
  return fd;
}

void notExec(const char* name) { std::printf("%s: Not ZEL executable file format\n", name); }

}  // namespace

// Each file stands alone: one that cannot be read gets a message and the loop moves on, and the
// result is 0 either way.
int doSize(int argc, char** argv) {
  std::fputs("text\tdata\tbss\tdec\thex\n", stdout);
  for (int i = 1; i < argc; ++i) {
    int fd = openImage(argv[i]);
    if (fd < 0) continue;
    zel::t_execHdr hdr;
    zel::ExecSizes sizes;
    zel::ExecRead r = zel::readExecHdr(fd, &hdr);
    // The sizes are read only through a good header. Reusing r sends a failure of either step to
    // the same branches below.
    if (r == zel::ExecRead::Ok) r = zel::readExecSizes(fd, hdr, &sizes);
    if (r == zel::ExecRead::Error) {
      std::perror(argv[i]);
    } else if (r == zel::ExecRead::NotExec) {
      notExec(argv[i]);
    } else {
      // For text 4096, data 512 and bss 512 the last two columns are 5120 and 1400, the same sum
      // in decimal and hex.
      uint32_t sum = sizes.text + sizes.data + sizes.bss;
      std::printf("%d\t%d\t%d\t%d\t%x", static_cast<int>(sizes.text), static_cast<int>(sizes.data),
                  static_cast<int>(sizes.bss), static_cast<int>(sum), sum);
      // The name is added only when several files were given, to tell the rows apart.
      if (argc > 2) std::printf("\t%s\n", argv[i]);
      else std::fputs("\n", stdout);
    }
    ::close(fd);
  }
  return 0;
}

int doVer(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    int fd = openImage(argv[i]);
    if (fd < 0) continue;
    // One byte beyond the longest version text, for the terminator. The buffer is printed only
    // after an Ok result.
    char text[zel::kExecVersionMax + 1];
    zel::ExecRead r = zel::readExecVersion(fd, text);
    if (r == zel::ExecRead::Error) std::perror(argv[i]);
    else if (r == zel::ExecRead::NotExec) notExec(argv[i]);
    else std::printf("%s: %s\n", argv[i], text);
    ::close(fd);
  }
  return 0;
}

}  // namespace sh
