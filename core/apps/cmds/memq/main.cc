// memq: the memory inspection tool.
#include <cstdio>

#include "options.h"
#include "plat/err.h"
#include "plat/signals.h"
#include "zel/procentry.h"
#include "zel/termsig.h"

namespace memq {

int main(int argc, char** argv, char**) {
  plat::sigaction(plat::ZSIGTERM, zel::onTermSignal, 0);
  plat::sigaction(plat::ZSIGINT, zel::onTermSignal, 0);
  int status = run(argc, argv);
  // A report that did not reach its reader was not given.
  if (std::fflush(stdout) != 0) {
    zel::warn("stdout");
    return 1;
  }
  return status;
}

}  // namespace memq

ZEL_PROGRAM("memq", memq::main)
