// The daemon's signals. The handlers only note the signal in the signal pipe; the
// work each stands for runs here, in the main flow: in the receive loop, in the wait
// for a transfer child, in the sleeps between attempts and in the secd client's waits.
// The one exception is signal 23 during a query to inetd (InetdWait).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/proc.h"
#include "plat/signals.h"
#include "quorlin.h"

namespace quorlin {
namespace {

volatile sig_atomic_t g_inetdWait = 0;  // an InetdWait is held

// _exit is all a handler may do of catchterm's work.
void noteTerm(int sig) {
  if (g_inetdWait) ::_exit(0);
  plat::sigpipeNote(sig);
}

void catchhup() {
  zel::syslog(kNoticeInfo, "TRC SIGUSR2 Signal Processing...\n");
  int e = zel::settrcvalues(kTraceName, 0);
  if (e != 0) zel::syslog(kError, "TRC SIGUSR2 Interaction failed code=%d...\n", e);
}

[[noreturn]] void catchterm() {
  zel::syslog(kNoticeDebug, "SIGTERM received...quorlin is exiting \n");
  ::_exit(0);  // no clean-up: a running transfer child is left alone
}

void catchchild() {
  zel::syslog(kNoticeDebug, "SIGCHILD received... \n");
  for (;;) {
    int st = 0;
    pid_t pid = plat::waitpid(-1, &st, plat::ZWNOHANG);
    if (pid <= 0) break;
    if (pid == tftpPid) childEnded(st);
  }
}

void catchipcfg() {
  zel::syslog(kNoticeDebug, "SIGIPCFG received... \n");
  for (int& a : tftpListAvail) a = 0;  // every server is usable again after a network change
}

}  // namespace

void childEnded(int waitStatus) {
  tftpStatus = WIFSIGNALED(waitStatus) ? static_cast<int>(ST_KILLED) : WEXITSTATUS(waitStatus);
  tftpPid = 0;
}

void installHandlers() {
  plat::sigpipeFd();  // made here, never inside a handler
  if (plat::sigaction(plat::ZSIGCHLD, plat::sigpipeNote, plat::ZSA_RESTART) != 0) ::_exit(12);
  plat::sigaction(plat::ZSIGTERM, noteTerm, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGIPCFG, plat::sigpipeNote, plat::ZSA_RESTART);
  plat::sigaction(plat::ZSIGUSR2, plat::sigpipeNote, plat::ZSA_RESTART);
  // The alarm armed when the DHCP information cannot be read must not end the daemon:
  // the next request reads it afresh anyway.
  plat::sigaction(plat::ZSIGALRM, plat::ZSIG_IGN, 0);
}

void serveSignals() {
  int sig;
  while ((sig = plat::sigpipeRead()) >= 0) {
    switch (sig) {
      case plat::ZSIGUSR2:
        catchhup();
        break;
      case plat::ZSIGCHLD:
        catchchild();
        break;
      case plat::ZSIGTERM:
        catchterm();
      case plat::ZSIGIPCFG:
        catchipcfg();
        break;
      default:
        break;
    }
  }
}

InetdWait::InetdWait() {
  g_inetdWait = 1;
  serveSignals();  // a termination noted before the wait began ends the daemon now
}

InetdWait::~InetdWait() { g_inetdWait = 0; }

void nap(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  int sigfd = plat::sigpipeFd();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    struct pollfd p = {sigfd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) serveSignals();
  }
}

}  // namespace quorlin
