// init: the stand-in for the phone's init process, as far as the shell's `load`
// reaches it. It reads the load requests on "initcmd" and records each as one line
// of /var/log/init.log (and of its standard output). Run by the demo or a test only:
// a root without it keeps the requests waiting on the queue.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "plat/be.h"
#include "plat/msgq.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "zel/loadreq.h"
#include "zel/procentry.h"

namespace initsim {
namespace {

// One whole line, with the termination signals held so none lands half way.
void record(const std::string& line) {
  plat::blockSignal(plat::ZSIGTERM, true);
  plat::blockSignal(plat::ZSIGINT, true);
  FILE* f = std::fopen(plat::path("/var/log/init.log").c_str(), "ae");
  if (f != nullptr) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  plat::blockSignal(plat::ZSIGTERM, false);
  plat::blockSignal(plat::ZSIGINT, false);
}

std::string describe(const uint8_t* msg, ssize_t size) {
  char head[96];
  std::optional<zel::t_loadReq> r = zel::decodeLoadReq(msg, static_cast<size_t>(size));
  if (!r) {
    std::snprintf(head, sizeof head, "bad type %u size %zd\n", plat::getBe32(msg), size);
    return head;
  }
  std::snprintf(head, sizeof head, "load type %u requester %d server %u.%u.%u.%u size %zd file ", r->type,
                r->requester, r->server[0], r->server[1], r->server[2], r->server[3], size);
  return head + r->file + "\n";
}

}  // namespace

int main(int, char**, char**) {
  int q = plat::msgget(zel::kInitQueue, plat::ZIPC_CREAT);
  if (q < 0) {
    std::fprintf(stderr, "init: %s: %s\n", zel::kInitQueue, std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    uint8_t msg[4 + zel::kLoadReqSize];
    ssize_t n = plat::msgrcv(q, msg, sizeof msg - 4, 0, plat::ZMSG_NOERROR);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The queue went away (the root's queues were removed): nothing more to read.
      return errno == EIDRM || errno == EINVAL ? 0 : 1;
    }
    record(describe(msg, n));
  }
}

}  // namespace initsim

ZEL_PROGRAM("init", initsim::main)
