// fabx: the manufacturing-record tool.
#include <fcntl.h>
#include <unistd.h>

#include "fabx.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "zel/procentry.h"
#include "zel/termsig.h"

namespace fabx {

int main(int argc, char** argv, char**) {
  plat::sigaction(plat::ZSIGTERM, zel::onTermSignal, 0);
  plat::sigaction(plat::ZSIGINT, zel::onTermSignal, 0);
  // Run from a script or by init, the tool still reports on the console. Appending
  // keeps a console that is a plain file (a test root's) in the order it was written.
  if (!::isatty(1)) {
    int fd = ::open(plat::path("/dev/tty0").c_str(), O_RDWR | O_APPEND);
    if (fd >= 0 && fd != 1) {
      ::dup2(fd, 1);
      ::close(fd);
    }
  }
  Run run;
  run.root = plat::geteuid() == 0;
  int status = parseOptions(argc, argv, run);
  if (status >= 0) return status;
  return runOperations(run);
}

}  // namespace fabx

ZEL_PROGRAM("fabx", fabx::main)
