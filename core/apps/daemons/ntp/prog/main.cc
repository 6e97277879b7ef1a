// ntp: the phone's NTP client daemon. Start-up, options and the restart loop: read the
// configuration, wait for the network, serve the NTP socket until a signal asks for a
// restart.
#include <cerrno>
#include <cstdio>
#include <string>

#include "clockstate.h"
#include "config.h"
#include "daemon.h"
#include "engine.h"
#include "plat/calls.h"
#include "plat/getopt.h"
#include "plat/proc.h"
#include "plat/trace.h"
#include "zel/procentry.h"
#include "zel/trchelp.h"

namespace ntp {
namespace {

// Runs the daemon as an endless configuration loop behind a start-up that can fail. Options are
// settled first, so -h or a wrong option ends the program before the command thread exists. After
// that the signals are installed, the thread is started, and each pass reads the configuration,
// waits for the network and serves until g_flags.running drops to 0. An errno from serveNtp ends
// the process.
constexpr char kVersion[] = "3.0 (0.3)";
constexpr int kCallPriority = 144;
constexpr uint32_t kPriority = 47;

enum Option : unsigned {
  OPT_NO_NETWORK = 0x01,  // -d
  OPT_VERBOSE = 0x02,     // -v
  OPT_SYSPEER_TRACES = 0x04,  // -l
};

void usage() {
  std::printf("usage: %s [-dv][-f <file>]\n", zel::__progname);
  std::printf("\t -d        --> disable NTP network protocol\n");
  std::printf("\t -f <file> --> filepath of NTP config file\n");
  std::printf("\t -v        --> verbose (enable all traces)\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv, char**) {
  zel::openlog("NTP: ", 4, 0);
  int r = zel::settrcvalues(zel::__progname, 0);
  if (r != 0) zel::syslog(zel::LOG_ERR, "trc process returns error code %X\n", static_cast<unsigned>(r));
  if (zel::trcexist(zel::__progname) == 0) zel::syslog(zel::LOG_ERR, "%s master trc is missing!\n", zel::__progname);
  zel::syslog(zel::LOG_NOTICE, "[%d] ver %s\n", static_cast<int>(plat::pid16()), kVersion);

  unsigned options = 0;
  int c;
  while ((c = zel::getopt(argc, argv, "hdf:lv")) != -1) {
    switch (c) {
      case 'd': options |= OPT_NO_NETWORK; break;
      case 'f': setConfigPath(zel::optarg); break;
      case 'l': options |= OPT_SYSPEER_TRACES; break;
      case 'v': options |= OPT_VERBOSE; break;
      case 'h':
        usage();
        return 0;
      default:
        usage();
        return 1;
    }
  }
  if (zel::optind < argc) {
    usage();
    return 1;
  }
  setSysPeerTracesOnly(options & OPT_SYSPEER_TRACES);

  // Ahead of the command thread, since a new thread inherits the signal mask and so starts with
  // these signals blocked. An errno of 0 still gives a failing exit status.
  if (installSignals() != 0) return errno ? errno : 1;
  if (int rc = startCommandThread()) return rc;
  plat::zelcall(kCallPriority, {kPriority});

  // With -d the inner loop has no exit of its own; an end signal inside waitForSignal ends the
  // process.
  for (;;) {
    while (options & OPT_NO_NETWORK) waitForSignal();
    if (options & OPT_VERBOSE) {
      zel::settrctrace(0xFFFF);
      zel::settrcseverity(zel::LOG_DEBUG);
    } else {
      zel::settrcvalues(zel::__progname, 0);
    }
    parseConfig();
    // A restart signal that arrives during the parse stays pending, being blocked outside the
    // waits, so it clears this flag later and is not lost.
    g_flags.running = 1;
    waitNetworkReady();
    if (int e = serveNtp()) return e;
    setClockState(CLOCK_FREE_RUNNING);
  }
}

}  // namespace ntp

ZEL_PROGRAM("ntp", ntp::main)
