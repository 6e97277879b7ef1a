#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "dispatch/dispatch.h"
#include "dispatch/jobs.h"
#include "input/history.h"
#include "input/input.h"
#include "input/keys.h"
#include "plat/root.h"
#include "program/shell.h"
#include "vars/vars.h"
#include "words/words.h"

namespace sh {
namespace {

constexpr char kEsc = 0x1B;
constexpr size_t kReadMax = kLineMax + 1;  // 255 characters and their line end

// One stream of the source stack. Its descriptor is close-on-exec, so every program
// the shell starts loses it, the standard input excepted.
struct Source {
  int fd = -1;
  bool isStdin = false;
  bool tty = false;
  char buf[4096];
  size_t start = 0, end = 0;
};

Source* g_sources[kSourcesMax];
int g_depth = 0;

enum class Got { Line, TooLong, End, Error };

// The next line of a script or sourced stream, its line end dropped.
Got nextLine(Source& s, char* line) {
  size_t len = 0;
  bool tooLong = false;
  for (;;) {
    while (s.start < s.end) {
      char c = s.buf[s.start++];
      if (c == '\n') {
        line[len] = '\0';
        return tooLong ? Got::TooLong : Got::Line;
      }
      if (len < kLineMax) line[len++] = c;
      else tooLong = true;
    }
    ssize_t n = waitRead(s.fd, s.buf, sizeof s.buf);
    if (n < 0) return Got::Error;
    if (n == 0) {
      if (len == 0 && !tooLong) return Got::End;
      line[len] = '\0';
      return tooLong ? Got::TooLong : Got::Line;
    }
    s.start = 0;
    s.end = static_cast<size_t>(n);
  }
}

// Throws away the rest of an over-long terminal line.
void discardTerminalLine() {
  char tmp[256];
  for (;;) {
    ssize_t n = waitRead(0, tmp, sizeof tmp);
    if (n <= 0 || tmp[n - 1] == '\n' || tmp[n - 1] == kEsc) return;
  }
}

void lineTooLong() { std::fputs("Line too long\n", stderr); }

// A terminal that has hung up reads as the end of input at once, every time: with
// ignoreeof the shell would go round without end, so it ends as on the hang-up signal.
bool terminalGone() {
  struct pollfd p = {0, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A terminal line: n bytes, -1 for a line too long (already discarded).
ssize_t readTerminal(char* line) {
  reportDoneJobs(false);
  formatPrompt();
  std::memset(line, 0, kReadMax + 1);
  const char* al = getVar("autologout", true);
  int minutes = al ? std::atoi(al) : 0;
  ::alarm(minutes > 0 ? static_cast<unsigned>(minutes) * 60 : 0);
  ssize_t n = waitRead(0, line, kReadMax);
  ::alarm(0);
  if (n == static_cast<ssize_t>(kReadMax) && line[n - 1] != '\n' && line[n - 1] != kEsc) {
    discardTerminalLine();
    lineTooLong();
    return -1;
  }
  return n < 0 ? 0 : n;
}

void pop() {
  Source* s = g_sources[--g_depth];
  if (!s->isStdin) ::close(s->fd);
  delete s;
}

}  // namespace

int readStdinLine(char* line, size_t size) {
  for (int i = g_depth - 1; i >= 0; --i) {
    Source* s = g_sources[i];
    if (!s->isStdin || s->tty) continue;
    char buf[kReadMax + 1];
    Got got = nextLine(*s, buf);
    if (got == Got::End || got == Got::Error) return -1;
    if (got == Got::TooLong) buf[0] = '\0';
    std::snprintf(line, size, "%s", buf);
    return static_cast<int>(std::strlen(line));
  }
  size_t n = 0;
  for (;;) {
    char c;
    ssize_t r = waitRead(0, &c, 1);
    if (r <= 0) {
      if (n == 0) return -1;
      break;
    }
    if (c == '\n') break;
    if (n + 1 < size) line[n++] = c;
  }
  line[n] = '\0';
  return static_cast<int>(n);
}

void setLineModes() {
  struct termios t;
  if (::tcgetattr(0, &t) != 0) return;
  // Control characters echo as "^X": the ESC that ends a line for the editor must not
  // reach the terminal as it is, where it would take the next bytes for a sequence.
  t.c_lflag |= ICANON | ECHO | ECHOCTL;
  t.c_cc[VEOL] = kEsc;
  IgnoreTtou hold;
  ::tcsetattr(0, TCSADRAIN, &t);
}

bool runInput(const char* path) {
  if (g_depth == kSourcesMax) {
    std::fputs("Too many source files\n", stderr);
    return false;
  }
  Source* s = new Source;
  if (path == nullptr) {
    s->fd = 0;
    s->isStdin = true;
  } else {
    s->fd = ::open(plat::path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (s->fd < 0) {
      std::perror(path);
      delete s;
      return false;
    }
  }
  s->tty = ::isatty(s->fd) != 0;
  g_sources[g_depth++] = s;

  char line[kReadMax + 1];
  bool readOk = true;
  for (;;) {
    // Buffered script lines never block, so the handlers' work is done between them.
    if (signalsPending()) handleSignals();
    g_flags.background = false;
    ssize_t n;
    if (s->tty) {
      n = readTerminal(line);
      if (n < 0) continue;
    } else {
      if (g_flags.interrupted && !s->isStdin) break;
      Got got = nextLine(*s, line);
      if (got == Got::Error) {
        std::perror("shell, Reading command line");
        if (s->isStdin) shExit(1);
        readOk = false;
        break;
      }
      if (got == Got::End) break;
      if (got == Got::TooLong) {
        lineTooLong();
        continue;
      }
      n = static_cast<ssize_t>(std::strlen(line));
    }
    if (n == 0 && s->tty) {
      if (!isVarSet("ignoreeof") || terminalGone()) shExit(0);
      std::fputs("\nUse \"exit\" to logout\n", stdout);
    }
    if (s->tty && n > 0 && line[n - 1] == kEsc) {
      for (ssize_t i = 0; i < n - 1; ++i) std::fputs("\b \b", stdout);
      const char* al = getVar("autologout", true);
      int minutes = al ? std::atoi(al) : 0;
      ::alarm(minutes > 0 ? static_cast<unsigned>(minutes) * 60 : 0);
      n = editLine(line, true);
      ::alarm(0);
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    line[n] = '\0';
    if (s->tty && n > 0) addHistory(line);
    if (n > 0 && line[n - 1] == '&') {
      g_flags.background = true;
      --n;
      while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
      line[n] = '\0';
    }
    runCommandLine(line);
  }
  pop();
  return readOk;
}

int doSource(int, char** argv) {
  runInput(argv[1]);
  return 0;
}

}  // namespace sh
