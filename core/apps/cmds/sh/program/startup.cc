/*
 * Brings the shell up and runs it to its end: it saves the terminal modes, reads the options, sets
 * the built-in variables, then installs the signal handling and runs the login and rc files. After
 * that it either runs the single -c command and exits with its status, or reads a script or
 * standard input until it ends. The order matters, because the files that run may set variables
 * which later steps read, and the flags must be settled before the first file runs.
 */
#include "program/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dispatch/dispatch.h"
#include "input/history.h"
#include "input/input.h"
#include "plat/accounts.h"
#include "plat/getopt.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "program/paths.h"
#include "program/shell.h"
#include "term/term.h"
#include "vars/vars.h"
#include "words/words.h"

namespace sh {
namespace {

constexpr const char* kVersion = "3.0 (1.5)";

[[noreturn]] void shUsage() {
  std::fputs("usage: sh [-l] [-filnvxVX] [-c command]\n", stderr);
  std::exit(1);
}

// The build date as "May 08 2006" (the compiler pads the day with a blank).
std::string buildDate() {
  std::string d = __DATE__;
  // "May  8 2006" has its blank at index 4, the tens digit of the day, and becomes "May 08 2006";
  // a two-digit day is left alone.
  if (d.size() > 4 && d[4] == ' ') d[4] = '0';
  return d;
}

// A missing environment variable still defines the shell variable, as an empty string.
void setEnvVar(const char* name, const char* env) {
  const char* v = std::getenv(env);
  setVar(name, v ? v : "", true, true);
}

void setBuiltinVars() {
  std::string version = std::string(kVersion) + " " + __TIME__ + " " + buildDate();
  setVar("version", version.c_str(), true, true);
  setVar("cwd", phoneCwd().c_str(), false, true);
  char scratch[16];
  uid_t uid = plat::getuid();
  gid_t gid = ::getgid();
  std::snprintf(scratch, sizeof scratch, "%d", static_cast<int>(uid));
  setVar("uid", scratch, true, true);
  setEnvVar("user", "USER");
  std::snprintf(scratch, sizeof scratch, "%d", static_cast<int>(gid));
  setVar("gid", scratch, true, true);
  if (std::optional<plat::Group> g = plat::getgrgid(gid)) setVar("group", g->name.c_str(), true, true);
  setEnvVar("home", "HOME");
  setEnvVar("shell", "SHELL");
  setEnvVar("term", "TERM");
  const char* tty = ::ttyname(0);
  setVar("tty", tty ? tty : "", true, true);
}

bool readable(const char* phonePath) { return ::access(plat::path(phonePath).c_str(), R_OK) == 0; }

// The first of the files that is readable, run in this shell.
void runFirst(const char* a, const char* b) {
  if (readable(a)) runInput(a);
  else if (b != nullptr && readable(b)) runInput(b);
}

}  // namespace

int shMain(int argc, char** argv, char** envp) {
  // This comes before anything that changes the modes, so that shExit can write back what the
  // shell was started with.
  saveTerminalModes();
  const char* command = nullptr;
  bool setVerbose = false, setEcho = false, earlyVerbose = false, earlyEcho = false;
  int c;
  while ((c = zel::getopt(argc, argv, "c:filnvxVX")) != -1) {
    switch (c) {
      case 'c':
        command = zel::optarg;
        g_flags.script = true;
        break;
      case 'f': g_flags.noRc = true; break;
      case 'i': g_flags.interactive = true; break;
      case 'l':
        // The option counts only when it is the sole argument: sh -l is a login shell, sh -l -f is
        // not.
        if (argc == 2) g_flags.login = true;
        break;
      case 'n': g_flags.noExec = true; break;
      case 'v': setVerbose = true; break;
      case 'x': setEcho = true; break;
      case 'V': earlyVerbose = true; break;
      case 'X': earlyEcho = true; break;
      default: shUsage();
    }
  }
  int operands = argc - zel::optind;
  char** args = argv + zel::optind;
  setPidText(plat::getpid());
  setBuiltinVars();
  if (argv[0] != nullptr && argv[0][0] == '-') g_flags.login = true;
  if (g_flags.login) {
    setVar("loginsh", nullptr, true, true);
    // A login shell drops the script mode that -c set, but operands below turn it on again.
    // handleSignals reads this flag to choose between ending the shell and only interrupting it.
    g_flags.script = false;
  }
  if (operands > 0) {
    setScriptArgs(operands, args);
    g_flags.script = true;
  }
  installSignals();
  if (g_flags.login) {
    if (readable("/etc/sh.login")) runInput("/etc/sh.login");
    runFirst(".login", "/ubin/.login");
  }
  // The capital options take effect before the rc files and so cover them; -x and -v wait until
  // those files have run.
  if (earlyEcho) setVar("echo", nullptr, false, true);
  if (earlyVerbose) setVar("verbose", nullptr, false, true);
  if (!g_flags.noRc) {
    if (readable("/etc/sh.shrc")) runInput("/etc/sh.shrc");
    runFirst(".shrc", "/ubin/.shrc");
  }
  if (setEcho && !earlyEcho) setVar("echo", nullptr, false, true);
  if (setVerbose && !earlyVerbose) setVar("verbose", nullptr, false, true);
  // Read after the rc files, so that a history size set there counts. Text that does not start
  // with a number leaves the size as it was.
  if (const char* h = getVar("history", true)) {
    int size = 20;
    if (std::sscanf(h, "%d", &size) == 1) setHistorySize(size);
  }
  if (command != nullptr) {
    // The command is bounded like every other line: a longer one is refused whole.
    if (std::strlen(command) > kLineMax) {
      std::fputs("Line too long\n", stderr);
      std::exit(1);
    }
    runCommandLine(command);
    std::fflush(stdout);
    std::exit(g_lastStatus);
  }
  takeTerminal();
  bool tty = ::isatty(0) != 0;
  // With -i the banner appears even without a terminal, while the line modes below need a real
  // one.
  if ((g_flags.interactive || tty) && !g_flags.script) {
    termInit();
    std::printf("sh %s\n", kVersion);
  }
  if (tty && !g_flags.script) setLineModes();
  g_envp = envp;
  // A script that cannot be opened or read fails the run.
  if (!runInput(operands > 0 ? args[0] : nullptr)) shExit(1);
  shExit(0);
}

}  // namespace sh
