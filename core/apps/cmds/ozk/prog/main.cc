// ozk: the core-file viewer.
#include <cstdio>
#include <pthread.h>

#include "chooser.h"
#include "options.h"
#include "plat/err.h"
#include "plat/signals.h"
#include "zel/procentry.h"
#include "zel/termsig.h"

namespace ozk {

int main(int argc, char** argv, char**) {
  plat::sigaction(plat::ZSIGTERM, zel::onTermSignal, 0);
  plat::sigaction(plat::ZSIGINT, zel::onTermSignal, 0);
  pthread_setname_np(pthread_self(), "ozk_main");
  Options o;
  int status = parseOptions(argc, argv, &o);
  if (status >= 0) return status;
  Viewer v(o.debug, o.mapPath);
  status = o.chooser ? chooseCoreFile(v) : viewCoreFile(v, o.corePath);
  // What was shown must have reached the output, or the run did not do its job.
  if (std::fflush(stdout) != 0) {
    zel::warn("stdout");
    return 1;
  }
  return status;
}

}  // namespace ozk

ZEL_PROGRAM("ozk", ozk::main)
