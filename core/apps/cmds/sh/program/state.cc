/*
 * Holds the state the other parts share and the way out of the shell, which flushes output and
 * restores the saved terminal modes before exiting.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "program/shell.h"
#include "vars/vars.h"

namespace sh {

ShellFlags g_flags;
int g_lastStatus = 0;
char** g_envp = nullptr;

namespace {
struct termios g_saved;
bool g_haveSaved = false;
}  // namespace

// When standard input is no terminal this stays false, and shExit leaves the modes alone.
void saveTerminalModes() { g_haveSaved = ::tcgetattr(0, &g_saved) == 0; }

IgnoreTtou::IgnoreTtou() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGTTOU, &ign, &old_);
}
IgnoreTtou::~IgnoreTtou() { ::sigaction(SIGTTOU, &old_, nullptr); }

void takeTerminal() {
  IgnoreTtou hold;
  if (::isatty(0)) ::tcsetpgrp(0, ::getpgrp());
}

void shExit(int code) {
  std::fflush(stdout);
  if (g_haveSaved) {
    IgnoreTtou hold;
    ::tcsetattr(0, TCSANOW, &g_saved);
  }
  std::exit(code);
}

int doExit(int argc, char** argv) {
  // An argument that is not a number leaves 0, so exit abc ends with 0.
  int code = 0;
  if (argc > 1) {
    std::sscanf(argv[1], "%d", &code);
  } else if (const char* s = getVar("status", true)) {
    std::sscanf(s, "%d", &code);
  }
  shExit(code);
}

}  // namespace sh
