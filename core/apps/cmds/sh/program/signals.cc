#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

#include "dispatch/jobs.h"
#include "dispatch/status.h"
#include "plat/signals.h"
#include "program/shell.h"
#include "vars/vars.h"

namespace sh {
namespace {

volatile sig_atomic_t g_child = 0, g_alarm = 0, g_interrupt = 0, g_terminate = 0;

// Handlers only note: the work (stdio, lists, exit) runs in handleSignals. They are
// installed without the restart flag, so a blocked read or wait wakes at once; the
// signal pipe covers a signal that lands just before the shell blocks.
void onChild(int) {
  g_child = 1;
  plat::sigpipeNote(plat::ZSIGCHLD);
}
void onAlarm(int) {
  g_alarm = 1;
  plat::sigpipeNote(plat::ZSIGALRM);
}
void onSignal(int sig) {
  if (sig == plat::ZSIGINT || sig == plat::ZSIGQUIT) g_interrupt = 1;
  else g_terminate = 1;
  plat::sigpipeNote(sig);
}

void install(int sig, plat::SigHandler h, const char* name) {
  if (plat::sigaction(sig, h, 0) == 0) return;
  char text[80];
  if (name)
    std::snprintf(text, sizeof text, "(shell) Failed to install signal handler for %s\n", name);
  else
    std::snprintf(text, sizeof text, "(shell) Failed to install signal handler for SIG%s\n",
                  zel::sys_signame[sig]);
  std::perror(text);
}

}  // namespace

void installSignals() {
  plat::sigpipeFd();
  install(plat::ZSIGCHLD, onChild, "SIGCHLD");
  install(plat::ZSIGALRM, onAlarm, "SIGALRM");
  for (int s : {plat::ZSIGTERM, plat::ZSIGQUIT, plat::ZSIGHUP, plat::ZSIGINT}) install(s, onSignal, nullptr);
  for (int s : {plat::ZSIGTTOU, plat::ZSIGTSTP, plat::ZSIGTTIN}) plat::sigaction(s, plat::ZSIG_DFL, 0);
}

int signalFd() { return plat::sigpipeFd(); }
bool interruptPending() { return g_interrupt != 0; }
bool signalsPending() { return g_child || g_alarm || g_interrupt || g_terminate; }

void reapChildren(pid_t keep) {
  for (;;) {
    // A look first, so the foreground child is never taken from its own wait.
    siginfo_t si{};
    if (::waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (si.si_pid == 0 || si.si_pid == keep) break;
    int st = 0;
    pid_t pid = ::waitpid(si.si_pid, &st, WNOHANG);
    if (pid <= 0) break;
    if (Job* j = takeJob(pid)) {
      jobDone(j, st);
      if (isVarSet("notify")) reportDoneJobs(true);
      recordExit(st, true);
      continue;
    }
    recordExit(st, false);
  }
}

void handleSignals(pid_t foreground) {
  while (plat::sigpipeRead() >= 0) {
  }
  if (g_terminate) shExit(0);
  if (g_alarm) {
    g_alarm = 0;
    std::fputs("\n\rLogging out...\n\r", stdout);
    std::fflush(stdout);
    shExit(0);
  }
  if (g_interrupt) {
    g_interrupt = 0;
    if (g_flags.script) shExit(0);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    g_flags.interrupted = true;
  }
  if (g_child) {
    g_child = 0;
    reapChildren(foreground);
  }
}

}  // namespace sh
