// The shell's process-wide state: its flags, the saved terminal modes, and the
// signal work that the handlers leave for the main flow.
#pragma once
#include <csignal>
#include <termios.h>

namespace sh {

struct ShellFlags {
  bool login = false;
  bool script = false;       // -c or operands: interrupts and terminations end the shell
  bool interactive = false;  // -i
  bool noRc = false;         // -f
  bool noExec = false;       // -n: stored only
  bool interrupted = false;  // a sourced file stops being read
  bool background = false;   // the line ended in `&`
};
extern ShellFlags g_flags;

// The exit code of the last foreground command (what `sh -c` ends with).
extern int g_lastStatus;
extern char** g_envp;

void saveTerminalModes();
// Writes the saved modes back and exits.
[[noreturn]] void shExit(int code);

// Signals: the handlers only note the signal (a flag and the signal pipe); this does
// the work in the main flow: reaps children, reports jobs, logs out, ends the shell.
// A foreground wait passes reap=false, so its child's status is left to the wait.
void installSignals();
void handleSignals(bool reap = true);
// The signal pipe (readable when a signal waits for handleSignals).
int signalFd();
// True while an interrupt or quit waits to be handled.
bool interruptPending();

// The child reaper: every ended child's status, jobs to the done list.
void reapChildren();

// A shell in a background group that sets the terminal would be stopped by SIGTTOU:
// it is ignored while one of these lives, and the old action comes back after.
class IgnoreTtou {
 public:
  IgnoreTtou();
  ~IgnoreTtou();
  IgnoreTtou(const IgnoreTtou&) = delete;
  IgnoreTtou& operator=(const IgnoreTtou&) = delete;

 private:
  struct sigaction old_;
};

// Makes the shell's process group the terminal's foreground group.
void takeTerminal();

int doExit(int argc, char** argv);

}  // namespace sh
