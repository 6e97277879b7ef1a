// ping: ICMP echo to one host.
#include "ping.h"
#include "zel/procentry.h"

namespace ping {
int main(int argc, char** argv, char**);
int main(int argc, char** argv, char**) {
  Settings s;
  int status = parseArgs(argc, argv, s);
  if (status >= 0) return status;
  return run(s);
}
}  // namespace ping

ZEL_PROGRAM("ping", ping::main)
