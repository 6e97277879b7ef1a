// tftp: one read transfer from a TFTP server.
#include "tftp.h"
#include "zel/procentry.h"

namespace tftp {
int main(int argc, char** argv, char**);
int main(int argc, char** argv, char**) { return run(argc, argv); }
}  // namespace tftp

ZEL_PROGRAM("tftp", tftp::main)
