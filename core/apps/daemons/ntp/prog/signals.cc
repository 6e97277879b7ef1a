#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "clockstate.h"
#include "daemon.h"
#include "plat/proc.h"
#include "plat/signals.h"
#include "plat/trace.h"

namespace ntp {

SignalFlags g_flags;

namespace {

// Taken only while the main loop waits. Signal 11 is among them here, where the phone
// leaves it open: a restart that arrived between the loop's test and its wait would
// otherwise sleep until the next poll.
constexpr int kWaitSignals[] = {plat::ZSIGALRM, plat::ZSIGUSR2, plat::ZSIGHUP, plat::ZSIGIO, plat::ZSIGIPCFG};
constexpr int kEndSignals[] = {plat::ZSIGTERM, plat::ZSIGINT};

void onSignal(int sig) {
  switch (sig) {
    case plat::ZSIGALRM: g_flags.timerDue = 1; break;
    case plat::ZSIGHUP:
    case plat::ZSIGUSR2: g_flags.running = 0; break;
    case plat::ZSIGIO: g_flags.inputReady = 1; break;
    case plat::ZSIGIPCFG:
      g_flags.running = 0;
      g_flags.netChanged = 1;
      break;
    default:
      break;
  }
}

// The end is noted and the command thread woken through the signal pipe: the main
// thread may be waiting for an answer from inetd, which no signal cuts short.
void onEndSignal(int sig) {
  g_flags.endSignal = sig;
  plat::sigpipeNote(sig);
}

}  // namespace

int installSignals() {
  if (plat::sigpipeFd() < 0) return -1;
  for (int sig : kWaitSignals)
    if (plat::blockSignal(sig, true) != 0) return -1;
  for (int sig : kWaitSignals)
    if (plat::sigaction(sig, onSignal, 0) != 0) return -1;
  for (int sig : kEndSignals)
    if (plat::sigaction(sig, onEndSignal, 0) != 0) return -1;
  return 0;
}

void blockAllDaemonSignals() {
  for (int sig : kWaitSignals) plat::blockSignal(sig, true);
  for (int sig : kEndSignals) plat::blockSignal(sig, true);
}

void waitForSignal() {
  sigset_t none;
  sigemptyset(&none);
  ::sigsuspend(&none);
  if (int sig = g_flags.endSignal.load()) endOnSignal(sig);
}

void requestRestart() { plat::kill(plat::getpid(), plat::ZSIGHUP); }

void endOnSignal(int phoneSig) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    // The other thread is ending the process.
    for (;;) ::pause();
  }
  RecordWriteGuard hold;
  const char* text = phoneSig > 0 && phoneSig < plat::ZNSIG ? zel::sys_siglist[phoneSig] : zel::sys_siglist[0];
  zel::syslog(0, "Signal '%s'[%d] received\n", text, phoneSig);
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace ntp
