// zelq: the named message queues of this phone root.
//   zelq list    name, queue id and messages waiting, one queue a line
//   zelq clean   removes every queue of the root (tests call it at teardown)
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "plat/msgq.h"
#include "zel/procentry.h"

namespace zelq {

int usage() {
  std::fprintf(stderr, "usage: %s list | clean\n", zel::__progname);
  return 2;
}

int main(int argc, char** argv, char**) {
  if (argc != 2) return usage();
  if (std::strcmp(argv[1], "list") == 0) {
    for (const plat::QueueEntry& q : plat::msglist()) {
      struct msqid_ds ds;
      if (::msgctl(q.id, IPC_STAT, &ds) == 0)
        std::printf("%s %d %lu\n", q.name.c_str(), q.id, static_cast<unsigned long>(ds.msg_qnum));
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
