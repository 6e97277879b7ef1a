// zelq: the named message queues of this phone root.
//   zelq list        name, queue id and messages waiting, one queue a line
//   zelq clean       removes every queue of the root (tests call it at teardown)
//   zelq dump NAME   what waits on the queue, message by message, without taking it:
//                    the type, the text size, and the bytes as the phone lays them out
//                    (type word first, offsets from it)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/be.h"
#include "plat/msgq.h"
#include "zel/procentry.h"

namespace zelq {

int usage() {
  std::fprintf(stderr, "usage: %s list | clean | dump NAME\n", zel::__progname);
  return 2;
}

// Lines of 16 bytes with their offset and text; a run of all-zero lines after the
// first shows as "*" (a request is mostly zero), the last line always shows.
void hexdump(const uint8_t* p, size_t n) {
  bool prevZero = false, starred = false;
  for (size_t at = 0; at < n; at += 16) {
    size_t len = std::min<size_t>(16, n - at);
    bool zero = len == 16 && std::all_of(p + at, p + at + 16, [](uint8_t b) { return b == 0; });
    if (zero && prevZero && at + 16 < n) {
      if (!starred) std::printf("  *\n");
      starred = true;
      continue;
    }
    prevZero = zero;
    starred = false;
    std::printf("  %04zx ", at);
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) std::printf(" ");
      if (i < len)
        std::printf(" %02x", p[at + i]);
      else
        std::printf("   ");
    }
    std::printf("  |");
    for (size_t i = 0; i < len; ++i) {
      unsigned char c = p[at + i];
      std::putchar(c >= 0x20 && c < 0x7f ? c : '.');
    }
    std::printf("|\n");
  }
}

int dump(const char* name) {
  int id = plat::msgget(name, 0);
  plat::QueueStatus qs;
  if (id < 0 || plat::msgstatus(id, &qs) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, name, std::strerror(errno));
    return 1;
  }
  std::printf("%s: %zu message%s\n", name, qs.messages, qs.messages == 1 ? "" : "s");
  // No message is bigger than the queue can hold.
  std::vector<uint8_t> msg(4 + qs.maxBytes);
  for (size_t index = 0;; ++index) {
    ssize_t n = plat::msgpeek(id, index, msg.data(), qs.maxBytes);
    if (n < 0) {
      if (errno == ENOMSG) return 0;
      std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, name, std::strerror(errno));
      return 1;
    }
    std::printf("message %zu: type %d, %zd bytes after the type word\n", index + 1, plat::getBe32s(msg.data()), n);
    hexdump(msg.data(), 4 + static_cast<size_t>(n));
  }
}

int main(int argc, char** argv, char**) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
  if (argc != 2) return usage();
  if (std::strcmp(argv[1], "list") == 0) {
    for (const plat::QueueEntry& q : plat::msglist()) {
      plat::QueueStatus qs;
      if (plat::msgstatus(q.id, &qs) == 0)
        std::printf("%s %d %zu\n", q.name.c_str(), q.id, qs.messages);
      else
        std::printf("%s %d gone\n", q.name.c_str(), q.id);
    }
    return 0;
  }
  if (std::strcmp(argv[1], "clean") == 0) {
    int n = plat::msgremoveAll();
    std::printf("%d queue%s removed\n", n, n == 1 ? "" : "s");
    return 0;
  }
  return usage();
}

}  // namespace zelq

ZEL_PROGRAM("zelq", zelq::main)
