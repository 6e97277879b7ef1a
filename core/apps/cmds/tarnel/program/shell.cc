#include "shell.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console.h"
#include "engine.h"
#include "execute.h"
#include "plat/lines.h"
#include "plat/proc.h"
#include "plat/signals.h"
#include "seams.h"
#include "tables.h"
#include "trace_records.h"
#include "ui.h"

namespace tarnel {
namespace {

constexpr char kShellName[] = "tarnel";
// A row of the process list is judged whole: read in pieces, the tail of a long
// command line could pass for a row of its own.
constexpr size_t kPsLineMax = 65536;

const int kCleanupSignals[] = {plat::ZSIGTERM, plat::ZSIGQUIT, plat::ZSIGHUP, plat::ZSIGINT};
const int kDefaultSignals[] = {plat::ZSIGTTOU, plat::ZSIGTSTP, plat::ZSIGTTIN};

void noteSignal(int signal) { plat::sigpipeNote(signal); }

bool isCleanupSignal(int signal) {
  for (int s : kCleanupSignals)
    if (s == signal) return true;
  return false;
}

// True when the row's fifth field names the shell: its text after the last "/".
bool rowIsShell(std::string& row) {
  char* p = row.data();
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* save = nullptr;
  char* field = nullptr;
  for (int i = 0; i < 5; ++i) {
    field = ::strtok_r(i == 0 ? p : nullptr, " \t", &save);
    if (field == nullptr) return false;
  }
  const char* slash = std::strrchr(field, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : field, kShellName) == 0;
}

void onWake(bool engineLocked) { shell_serve_signals(engineLocked); }

void releaseRecords() { trc_free_info(traceRecords); }

}  // namespace

int count_shell_sessions() {
  FILE* ps = plat::popen("ps -ax", "r");
  if (ps == nullptr) {
    std::fputs("popen error\n", stderr);
    return 0;
  }
  int count = count_shell_sessions_in(ps);
  if (plat::pclose(ps) != 0) std::fputs("Error pclose\n", stderr);
  return count;
}

int count_shell_sessions_in(FILE* listing) {
  int count = -1;  // this process brings it to 0
  int skipped = 0;
  std::string row;
  for (;;) {
    plat::Line got = plat::readLine(listing, row, kPsLineMax);
    if (got == plat::Line::End) break;
    if (skipped < 2) {  // the title and the header
      ++skipped;
      continue;
    }
    if (got != plat::Line::Ok || row.empty()) continue;
    if (rowIsShell(row)) ++count;
  }
  return count;
}

void install_signal_handlers() {
  // Without the pipe a noted signal would be lost; the signals then keep the
  // disposition they had, as when an install fails.
  bool pipeReady = plat::sigpipeFd() >= 0;
  if (!pipeReady || plat::sigaction(plat::ZSIGALRM, noteSignal, plat::ZSA_RESTART) != 0)
    debug_ui_print("(shell) Failed to install signal handler for SIGALRM\n");
  for (int s : kCleanupSignals)
    if (!pipeReady || plat::sigaction(s, noteSignal, plat::ZSA_RESTART) != 0)
      debug_ui_print("(shell) Failed to install signal handler for SIG%s\n", zel::sys_signame[s]);
  for (int s : kDefaultSignals)
    if (plat::sigaction(s, plat::ZSIG_DFL, plat::ZSA_RESTART) != 0)
      debug_ui_print("(shell) Failed to install signal handler for SIG%s\n", zel::sys_signame[s]);
}

void shell_serve_signals(bool engineLocked) {
  for (int s = plat::sigpipeRead(); s >= 0; s = plat::sigpipeRead()) {
    if (s == plat::ZSIGALRM) logout_handler(s);
    if (!isCleanupSignal(s)) continue;
    if (!engineLocked) cleanup_handler(s);
    debug_ui_exit();
    shell_exit(0);
  }
}

void logout_handler(int) {
  // The UI is not shut down: "exit" did that before it raised the alarm, and after the
  // outside idle timer the connections simply end with the process.
  std::fputs("\n\rLogging out...\n\r", stdout);
  shell_exit(0);
}

void cleanup_handler(int) {
  EngineLock hold(engineLock());
  debug_ui_exit();
  shell_exit(0);
}

void shell_exit(int status) {
  // A program the shell runs does not outlive it.
  debug_ui_end_running_program();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void install_shell_seam() {
  ShellSeam seam;
  seam.builtinTables = builtinCommandTables;
  seam.releaseTraceRecords = releaseRecords;
  seam.wakeFd = plat::sigpipeFd();
  seam.onWake = onWake;
  debug_ui_set_shell(seam);
}

}  // namespace tarnel
