#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dispatch/dispatch.h"
#include "dispatch/jobs.h"
#include "dispatch/redirect.h"
#include "dispatch/status.h"
#include "input/input.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/spawn.h"
#include "program/shell.h"
#include "words/words.h"

namespace sh {
namespace {

bool runnable(const std::string& phonePath, int* err) {
  std::string host = plat::path(phonePath);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || ::access(host.c_str(), X_OK) != 0) {
    *err = EACCES;
    return false;
  }
  return true;
}

// The program a first word names, as the C library's execvp finds it: a word with a
// "/" as it is, otherwise the first runnable file along PATH (phone paths, ':'
// between them, an empty component the current directory).
bool findProgram(const char* name, std::string* out, int* err) {
  *err = ENOENT;
  if (std::strchr(name, '/') != nullptr) {
    *out = name;
    return true;
  }
  const char* path = std::getenv("PATH");
  std::string_view all = path ? path : "/bin:/usr/bin";
  for (;;) {
    size_t colon = all.find(':');
    std::string dir(all.substr(0, colon));
    std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (runnable(cand, err)) {
      *out = cand;
      return true;
    }
    if (colon == std::string_view::npos) return false;
    all.remove_prefix(colon + 1);
  }
}

void failed(const char* what, int err) {
  errno = err;
  std::perror(what);
  recordExit(1 << 8, false);
  g_lastStatus = 1;
}

// The foreground wait: for this child only, woken by the signal pipe, so the other
// signals are handled while it runs and its status comes from this wait alone. A child
// that stops gives the terminal back too.
int waitForeground(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &st, WNOHANG | WUNTRACED);
    if (r == pid) return st;
    if (r < 0 && errno != EINTR) return 0;
    struct pollfd p = {signalFd(), POLLIN, 0};
    if (::poll(&p, 1, -1) >= 0 || errno == EINTR) handleSignals(pid);
  }
}

}  // namespace

void runExternal(const char* name, int argc, char** argv) {
  char text[kJobTextMax + 1];
  if (g_flags.background && !joinWords(argc, argv, text, sizeof text)) return;
  Redirections io;
  int words = takeRedirections(argc, argv, &io);
  if (words < 0) {
    recordExit(1 << 8, false);
    g_lastStatus = 1;
    return;
  }
  if (words == 0) return;
  std::string program;
  int err;
  if (!findProgram(argv[0], &program, &err)) {
    failed(argv[0], err);
    return;
  }
  (void)name;
  int devnull = -1;
  plat::SpawnRequest how;
  how.path = program.c_str();
  how.argv = argv;
  how.newGroup = true;
  // What the shell catches or ignores for itself is the default again in the child.
  for (int s : {plat::ZSIGCHLD, plat::ZSIGALRM, plat::ZSIGTERM, plat::ZSIGQUIT, plat::ZSIGHUP, plat::ZSIGINT,
                plat::ZSIGTTOU, plat::ZSIGTSTP, plat::ZSIGTTIN})
    how.defaults |= plat::sigbit(s);
  if (g_flags.background) {
    // The host's null device: not a file of the phone root.
    devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    how.stdinFd = devnull;
  } else if (::isatty(0)) {
    how.foregroundTty = 0;
  }
  if (io.in >= 0) how.stdinFd = io.in;
  if (io.out >= 0) how.stdoutFd = io.out;
  if (io.err >= 0) how.stderrFd = io.err;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = plat::spawn(how);
  int spawnErr = errno;
  if (devnull >= 0) ::close(devnull);
  closeRedirections(&io);
  if (pid < 0) {
    failed(argv[0], spawnErr);
    g_flags.background = false;
    return;
  }
  if (g_flags.background) {
    addJob(pid, text);
    g_flags.background = false;
    return;
  }
  int st = waitForeground(pid);
  if (::isatty(0)) {
    setLineModes();
    takeTerminal();
  }
  int code = recordExit(st, false);
  if (code >= 0) g_lastStatus = code;
  // The terminal's interrupt or quit went to this child, which had the terminal, and
  // not to the shell: it stops a sourced file as an interrupt of the shell does.
  if (WIFSIGNALED(st) && (WTERMSIG(st) == SIGINT || WTERMSIG(st) == SIGQUIT)) g_flags.interrupted = true;
  // Jobs that ended while it ran and were passed over by a look at this child.
  reapChildren();
  handleSignals();
}

}  // namespace sh
