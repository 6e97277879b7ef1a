/*
 * Turns host wait statuses into exit codes, the `status` variable and signal texts, preferring the
 * phone's signal numbers.
 */
#include "dispatch/status.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "plat/signals.h"
#include "program/shell.h"
#include "vars/vars.h"

namespace sh {

int phoneSignal(int hostSig) {
  int p = plat::toPhoneSignal(hostSig);
  return p > 0 ? p : hostSig;
}

const char* signalText(int hostSig) {
  int p = plat::toPhoneSignal(hostSig);
  if (p > 0 && p < plat::ZNSIG) return zel::sys_siglist[p];
  // A host signal the phone has no number for (SIGKILL, SIGSEGV...).
  return strsignal(hostSig);
}

int recordExit(int st, bool job) {
  char text[16];
  // Stays -1 for a stopped child or a killed job, and `status` then keeps its old value.
  int code = -1;
  if (WIFEXITED(st)) {
    code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st) && !job) {
    std::printf("\n%s\n", signalText(WTERMSIG(st)));
    std::fflush(stdout);
    if (g_flags.script) shExit(1);
    // SIGKILL, host number 9, gives 137 when the phone has no number for it.
    code = 128 + phoneSignal(WTERMSIG(st));
  }
  if (code >= 0) {
    std::snprintf(text, sizeof text, "%d", code);
    setVar("status", text, false, true);
  }
  return code;
}

}  // namespace sh
