#include "plat/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "plat/root.h"

namespace zel {

const char* const sys_signame[plat::ZNSIG] = {
    "0",    "1",    "ABRT", "3",    "4",    "5",     "6",    "7",    "ALRM", "9",   "10",
    "USR2", "INT",  "HUP",  "QUIT", "TSTP", "TTIN",  "IO",   "TTOU", "19",   "CHLD", "21",
    "CONT", "TERM", "24",   "25",   "26",   "27",    "IPCFG", "29",  "30",   "31"};

const char* const sys_siglist[plat::ZNSIG] = {
    "Unknown signal",
    "Signal 1",
    "Abort trap",
    "Signal 3",
    "Signal 4",
    "Signal 5",
    "Signal 6",
    "Signal 7",
    "Alarm clock",
    "Signal 9",
    "Signal 10",
    "User defined signal 2",
    "Interrupt",
    "Hangup",
    "Quit",
    "Suspended",
    "Stopped (tty input)",
    "I/O possible",
    "Stopped (tty output)",
    "Signal 19",
    "Child exited",
    "Signal 21",
    "Continued",
    "Terminated",
    "Signal 24",
    "Signal 25",
    "Signal 26",
    "Signal 27",
    "Network configuration changed",
    "Signal 29",
    "Signal 30",
    "Signal 31"};

}  // namespace zel

namespace plat {
namespace {

// The real-time signal that carries the phone's network-configuration signal.
// SIGRTMIN moves with the thread library, so a fixed number is checked at run time.
constexpr int kHostIpcfg = 40;

struct Pair {
  int phone;
  int host;
};
// Searched in both directions; a signal without an entry translates to -1.
constexpr Pair kMap[] = {
    {ZSIGABRT, SIGABRT}, {ZSIGALRM, SIGALRM}, {ZSIGUSR2, SIGUSR2}, {ZSIGINT, SIGINT},
    {ZSIGHUP, SIGHUP},   {ZSIGQUIT, SIGQUIT}, {ZSIGTSTP, SIGTSTP}, {ZSIGTTIN, SIGTTIN},
    {ZSIGIO, SIGIO},     {ZSIGTTOU, SIGTTOU}, {ZSIGCHLD, SIGCHLD}, {ZSIGCONT, SIGCONT},
    {ZSIGTERM, SIGTERM}, {ZSIGIPCFG, kHostIpcfg},
};

constexpr int kHostMax = 65;
std::atomic<SigHandler> g_handlers[kHostMax];
std::atomic<uint64_t> g_caught{0};  // bit n: host signal n + 1 has a handler of ours

// dfl and ign serve only as distinct addresses, which sigaction compares and replaces with SIG_DFL
// and SIG_IGN.
void dfl(int) {}
void ign(int) {}

void trampoline(int hostSig) {
  // A signal can land between a failed call and the caller's look at errno, so the handler must
  // not change it.
  int saved = errno;
  SigHandler h = (hostSig > 0 && hostSig < kHostMax) ? g_handlers[hostSig].load() : nullptr;
  if (h) h(toPhoneSignal(hostSig));
  errno = saved;
}

int g_pipe[2] = {-1, -1};
std::once_flag g_pipeOnce;

}  // namespace

const SigHandler ZSIG_DFL = &dfl;
const SigHandler ZSIG_IGN = &ign;

int toHostSignal(int phoneSig) {
  // Zero stays zero so that kill can probe for a process; the calls that need a real signal reject
  // it themselves.
  if (phoneSig == 0) return 0;
  for (const Pair& p : kMap)
    if (p.phone == phoneSig) {
      if (p.host == kHostIpcfg && (kHostIpcfg < SIGRTMIN || kHostIpcfg > SIGRTMAX)) return -1;
      return p.host;
    }
  return -1;
}

int toPhoneSignal(int hostSig) {
  if (hostSig == 0) return 0;
  for (const Pair& p : kMap)
    if (p.host == hostSig) return p.phone;
  return -1;
}

int sigaction(int phoneSig, SigHandler handler, int phoneFlags) {
  int hs = toHostSignal(phoneSig);
  if (hs <= 0 || hs >= kHostMax) {
    errno = EINVAL;
    return -1;
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = (phoneFlags & ZSA_RESTART) ? SA_RESTART : 0;
  bool caught = handler != ZSIG_DFL && handler != ZSIG_IGN;
  if (handler == ZSIG_DFL) {
    sa.sa_handler = SIG_DFL;
  } else if (handler == ZSIG_IGN) {
    sa.sa_handler = SIG_IGN;
  } else {
    g_handlers[hs].store(handler);
    sa.sa_handler = &trampoline;
  }
  // Marked before a handler can run, cleared only once it cannot any more.
  if (caught) g_caught.fetch_or(uint64_t{1} << (hs - 1));
  int rc = ::sigaction(hs, &sa, nullptr);
  if (rc == 0 && !caught) g_caught.fetch_and(~(uint64_t{1} << (hs - 1)));
  return rc;
}

void caughtSignals(sigset_t* set) {
  uint64_t bits = g_caught.load();
  for (int hs = 1; hs < kHostMax; ++hs)
    if (bits & (uint64_t{1} << (hs - 1))) sigaddset(set, hs);
}

int kill(pid_t pid, int phoneSig) {
  int hs = toHostSignal(phoneSig);
  if (hs < 0) {
    errno = EINVAL;
    return -1;
  }
  // Never a process group or "everyone": the phone's programs name single processes.
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  // root() spells the host's root as "" but rootOfProcess as "/", keeping "" for "none found".
  // Without this step a process that has no root would match.
  std::string mine = root().empty() ? std::string("/") : root();
  if (rootOfProcess(pid) != mine) {
    errno = ESRCH;
    return -1;
  }
  return ::kill(pid, hs);
}

int raise(int phoneSig) {
  int hs = toHostSignal(phoneSig);
  if (hs <= 0) {
    errno = EINVAL;
    return -1;
  }
  return ::raise(hs);
}

int blockSignal(int phoneSig, bool block) {
  int hs = toHostSignal(phoneSig);
  if (hs <= 0) {
    errno = EINVAL;
    return -1;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, hs);
  int rc = pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return 0;
}

SignalHold::SignalHold() {
  sigset_t all;
  sigfillset(&all);
  // These faults come from the running code itself, so a handler for them must still be able to
  // run.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int sigpipeFd() {
  std::call_once(g_pipeOnce, [] {
    // Non-blocking, so a handler cannot stall on a full pipe and sigpipeRead returns -1 on an
    // empty one.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  });
  return g_pipe[0];
}

void sigpipeNote(int phoneSig) {
  if (g_pipe[1] < 0) return;
  unsigned char b = static_cast<unsigned char>(phoneSig);
  // write is async-signal-safe, so a handler may call this, and the trampoline restores any errno
  // it changes.
  ssize_t n = ::write(g_pipe[1], &b, 1);
  (void)n;  // a full pipe already holds a wake-up
}

int sigpipeRead() {
  if (g_pipe[0] < 0) return -1;
  unsigned char b;
  ssize_t n = ::read(g_pipe[0], &b, 1);
  return n == 1 ? b : -1;
}

}  // namespace plat
