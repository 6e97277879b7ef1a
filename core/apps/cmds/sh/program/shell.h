// The shell's process-wide state: its flags, the saved terminal modes, and the
// signal work that the handlers leave for the main flow.
#pragma once
#include <csignal>
#include <sys/types.h>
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
// A foreground wait names its child, which is left to that wait (the others are
// reaped in the order they end, as they would be by a handler).
void installSignals();
void handleSignals(pid_t foreground = 0);
// The signal pipe (readable when a signal waits for handleSignals).
int signalFd();
// True while an interrupt or quit waits to be handled.
bool interruptPending();
// True when a handler left work; cheap enough to ask before every line.
bool signalsPending();

// The child reaper: every ended child's status, jobs to the done list; the child
// `keep` (a foreground one) is left alone.
void reapChildren(pid_t keep = 0);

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
