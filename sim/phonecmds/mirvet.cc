// mirvet: IPC statistics of the phone. "msq" lists the named message queues of this
// root with what waits on them; the phone's programs use no semaphores or shared
// memory, so "sem" and "shm" list none.
#include <cstdio>
#include <cstring>

#include "plat/msgq.h"
#include "zel/procentry.h"

namespace mirvet {

int main(int argc, char** argv, char**) {
  const char* what = argc == 2 ? argv[1] : "";
  if (std::strcmp(what, "msq") == 0) {
    std::printf("Message Queues:\n");
    std::printf("T %8s %-32s %6s %8s %6s\n", "ID", "KEY", "QNUM", "QBYTES", "LSPID");
    for (const plat::QueueEntry& q : plat::msglist()) {
      plat::QueueStatus qs;
      if (plat::msgstatus(q.id, &qs) != 0) continue;
      std::printf("q %8d %-32s %6zu %8zu %6d\n", q.id, q.name.c_str(), qs.messages, qs.maxBytes,
                  static_cast<int>(qs.lastSender));
    }
    return 0;
  }
  if (std::strcmp(what, "sem") == 0) {
    std::printf("Semaphores:\nT %8s %-32s %6s\n", "ID", "KEY", "NSEMS");
    return 0;
  }
  if (std::strcmp(what, "shm") == 0) {
    std::printf("Shared Memory:\nT %8s %-32s %8s %6s\n", "ID", "KEY", "SEGSZ", "NATTCH");
    return 0;
  }
  std::fprintf(stderr, "usage: %s sem | msq | shm\n", zel::__progname);
  return 1;
}

}  // namespace mirvet

ZEL_PROGRAM("mirvet", mirvet::main)
