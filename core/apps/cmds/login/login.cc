#include "login.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "cipher.h"
#include "console.h"
#include "keys.h"
#include "plat/accounts.h"
#include "plat/calls.h"
#include "plat/proc.h"
#include "plat/progname.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/termios.h"
#include "plat/trace.h"

namespace login {
namespace {

constexpr const char* kKeysFile = "/etc/login.keys";
constexpr const char* kConsole = "/dev/tty0";
constexpr int kPriorityCall = 144;
constexpr uint32_t kPriority = 255;
constexpr int kLogOptions = 0x10000005;
constexpr int kAttempts = 3;
constexpr size_t kEntrySize = 128;     // typed entries and environment strings
constexpr size_t kNameSize = 15;       // a typed user name and its line end
constexpr size_t kProgramArgs = 15;    // arguments of a program login runs
constexpr size_t kShellNameMax = 28;   // the shell's name without login's "-"
constexpr int kTermSignals[] = {plat::ZSIGTERM, plat::ZSIGINT, plat::ZSIGQUIT, plat::ZSIGHUP};

enum Status { kFailed = 1, kNoConsole = 2, kNoTerminal = 3, kNoShell = 8 };

// What the program holds for its whole run. The secrets in it are wiped on every way
// out, exit and exec alike.
struct Session {
  bool loginMode = false;
  int argc = 0;
  char** argv = nullptr;
  Keys keys;
  Modes modes;
  bool terminalSet = false;
  char entry[kEntrySize];
  char expected[kEntrySize];
  std::string lastName;
};
Session g;

void wipeSecrets() {
  wipe(g.keys);
  explicit_bzero(g.entry, sizeof g.entry);
  explicit_bzero(g.expected, sizeof g.expected);
}

[[noreturn]] void leave(int status) {
  if (g.terminalSet) plat::tcsetattr(0, plat::ZTCSANOW, g.modes.saved);
  wipeSecrets();
  std::exit(status);
}

// A termination signal: the terminal goes back to the saved modes (echo on), taking
// the speed and line settings of a console that runs at 38400.
[[noreturn]] void terminated(int sig) {
  zel::syslog(zel::LOG_ERR, "loginSIGTERM signo:%d\n", sig);
  plat::Termios now;
  if (plat::tcgetattr(0, &now) != 0) {
    zel::syslog(zel::LOG_ERR, "tcgetattr failed errno:%d\n", errno);
  } else if (now.ospeed == 38400) {
    g.modes.saved.ispeed = g.modes.saved.ospeed = 38400;
    g.modes.saved.cflag = now.cflag;
  }
  plat::tcsetattr(0, plat::ZTCSANOW, g.modes.saved);
  wipeSecrets();
  std::exit(0);
}

[[noreturn]] void failed() {
  zel::syslog(zel::LOG_ALERT, "User \"%s\" login failure!\n", g.lastName.c_str());
  leave(kFailed);
}

// Reads one entry into g.entry. End of input (or a dead console) ends the program.
Got entryLine(size_t size, size_t* len) {
  int sig = 0;
  Got r = readLine(0, g.entry, size, len, &sig);
  if (r == Got::Signal) terminated(sig);
  if (r == Got::End) leave(kFailed);
  return r;
}

const char* passwordArg() { return g.loginMode && g.argc > 2 ? g.argv[2] : nullptr; }

// The name for this attempt; nothing for a name that cannot be an account's (too
// long), which still costs the attempt.
std::optional<std::string> askName() {
  if (g.argc > 1) {
    g.lastName = g.argv[1];
    if (g.lastName.size() >= kNameSize) return std::nullopt;
    return g.lastName;
  }
  if (!g.loginMode) return g.lastName = "root";
  for (;;) {
    say("login: ");
    size_t len;
    Got r = entryLine(kNameSize, &len);
    if (r == Got::TooLong) {
      g.lastName = "";
      return std::nullopt;
    }
    if (len < 2) continue;
    g.lastName.assign(g.entry, len);
    return g.lastName;
  }
}

// The entry typed at "password: ", or given as login's second argument; nothing when
// it is too long to be any account's.
std::optional<size_t> askSecret() {
  if (const char* arg = passwordArg()) {
    size_t len = std::strlen(arg);
    if (len >= kEntrySize) return std::nullopt;
    std::memcpy(g.entry, arg, len);
    return len;
  }
  say("password: ");
  size_t len;
  if (entryLine(kEntrySize, &len) == Got::TooLong) return std::nullopt;
  return len;
}

// An account whose strings would not fit the environment is no account here.
bool usable(const plat::Passwd& pw) {
  return pw.name.size() < kNameSize && pw.dir.size() + 5 < kEntrySize && pw.shell.size() + 6 < kEntrySize;
}

bool checkPassword(const plat::Passwd& pw) {
  std::optional<size_t> len = askSecret();
  if (!len) return false;
  size_t width = pw.passwd.size();
  if (!normalise(g.entry, *len, width)) return false;
  substitute(g.keys, pw.uid, g.entry, width, g.expected);
  return sameLetters(g.expected, pw.passwd.data(), width);
}

bool checkChallenge(const plat::Passwd& pw, size_t n) {
  if (passwordArg() != nullptr) return false;
  uint8_t shifts[kShifts];
  char challenge[kChallengeMax + 1] = {};
  if (!drawShifts(randomValue, shifts)) {
    explicit_bzero(shifts, sizeof shifts);
    zel::syslog(zel::LOG_ERR, "no random values for a challenge: %m\n");
    return false;
  }
  makeChallenge(g.keys, shifts, n, pw.uid, challenge, g.expected);
  // The shifts go only once the challenge is made: wiped sooner, every challenge would
  // be the base string itself, and its response the same for every attempt.
  explicit_bzero(shifts, sizeof shifts);
  say("\n\rchallenge: ");
  say(challenge);
  say("password: ");
  size_t len;
  if (entryLine(kEntrySize, &len) == Got::TooLong) return false;
  if (!normalise(g.entry, len, n)) return false;
  return sameLetters(g.expected, g.entry, n);
}

// One attempt: the account on success.
std::optional<plat::Passwd> attempt() {
  std::optional<std::string> name = askName();
  plat::tcsetattr(0, plat::ZTCSANOW, g.modes.noEcho);
  std::optional<plat::Passwd> pw;
  if (name) pw = plat::getpwnam(*name);
  if (pw && !usable(*pw)) pw.reset();
  bool ok = false;
  if (!pw) {
    // Ask all the same, so a stranger learns nothing of which names exist.
    if (passwordArg() == nullptr) {
      say("password: ");
      size_t len;
      entryLine(kEntrySize, &len);
    }
  } else {
    AccountKind kind = kindOf(pw->passwd);
    switch (kind.kind) {
      case Kind::Password: ok = checkPassword(*pw); break;
      case Kind::Challenge: ok = checkChallenge(*pw, kind.n); break;
      case Kind::Locked: {
        std::optional<size_t> ignored = askSecret();
        (void)ignored;
        break;
      }
    }
  }
  explicit_bzero(g.entry, sizeof g.entry);
  explicit_bzero(g.expected, sizeof g.expected);
  plat::tcsetattr(0, plat::ZTCSANOW, g.modes.saved);
  if (!ok) return std::nullopt;
  return pw;
}

// Becomes the account: its groups, its group, then its user, each checked, so that a
// failure never leaves a shell with half of another's rights.
bool becomeUser(const plat::Passwd& pw) {
  std::vector<gid_t> groups;
  plat::getgrouplist(pw.name, pw.gid, plat::kGroupListRoom, groups);
  const char* step = nullptr;
  if (plat::setgroups(groups.data(), groups.size()) != 0)
    step = "setgroups";
  else if (plat::setgid(pw.gid) != 0)
    step = "setgid";
  else if (plat::setuid(pw.uid) != 0)
    step = "setuid";
  if (step == nullptr) return true;
  zel::syslog(zel::LOG_ERR, "User \"%s\": %s failed: %m\n", pw.name.c_str(), step);
  say("login: Error --> cannot take the user's ids\n");
  return false;
}

std::string lastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void startShell(const plat::Passwd& pw) {
  if (!becomeUser(pw)) leave(kFailed);
  zel::syslog(zel::LOG_NOTICE, "User \"%s\" logged in.\n", pw.name.c_str());
  wipeSecrets();
  if (g.loginMode && g.argc > 3) {
    if (::chdir(plat::path(pw.dir).c_str()) != 0) {
      // The program runs where login was.
    }
    plat::execv(g.argv[3], g.argv + 3);
  } else {
    ::setenv("SHELL", pw.shell.c_str(), 1);
    ::setenv("HOME", pw.dir.c_str(), 1);
    ::setenv("USER", pw.name.c_str(), 1);
    ::setenv("LOGNAME", pw.name.c_str(), 1);
    std::string name = lastComponent(pw.shell);
    if (g.loginMode) {
      if (::chdir(plat::path(pw.dir).c_str()) != 0) {
        // The shell starts where login was.
      }
      name = "-" + name.substr(0, kShellNameMax);
    }
    char* argv[] = {name.data(), nullptr};
    plat::execv(pw.shell.c_str(), argv);
  }
  say("login: Error --> invalid shell pgm\n");
  std::exit(kNoShell);
}

// The console: standard input when it is a terminal, else "/dev/tty0" on all three.
void openConsole(const char* prog) {
  if (::isatty(0)) return;
  int fd = ::open(plat::path(kConsole).c_str(), O_RDWR);
  if (fd < 0) {
    zel::syslog(zel::LOG_CRIT, "%s could not open /dev/tty0 to operate\n", prog);
    leave(kNoConsole);
  }
  for (int to = 0; to < 3; ++to)
    if (fd != to) ::dup2(fd, to);
  if (fd > 2) ::close(fd);
}

}  // namespace

int run(bool loginMode, int argc, char** argv) {
  g.loginMode = loginMode;
  g.argc = argc;
  g.argv = argv;
  const char* prog = loginMode ? "login" : "su";
  if (loginMode) plat::zelcall(kPriorityCall, {kPriority});
  zel::settrcvalues("login", 0);
  zel::openlog(loginMode ? "login: " : "su: ", kLogOptions, 0);

  if (loginMode && argc > 3 && static_cast<size_t>(argc - 3) > kProgramArgs) {
    std::fprintf(stderr, "%s: more than %zu program arguments\n", prog, kProgramArgs);
    return kFailed;
  }
  std::string why = loadKeys(kKeysFile, g.keys);
  if (!why.empty()) {
    zel::syslog(zel::LOG_CRIT, "%s: %s\n", kKeysFile, why.c_str());
    std::fprintf(stderr, "%s: %s: %s\n", prog, kKeysFile, why.c_str());
    leave(kFailed);
  }

  openConsole(prog);
  plat::Termios current;
  if (plat::tcgetattr(0, &current) != 0) leave(kNoTerminal);
  g.modes = loginModes(current);
  plat::tcsetattr(0, plat::ZTCSANOW, g.modes.saved);
  g.terminalSet = true;
  plat::sigpipeFd();
  for (int sig : kTermSignals) plat::sigaction(sig, noteSignal, 0);

  for (int tries = 0;; ) {
    ::tcsetpgrp(0, ::getpgrp());
    if (++tries > kAttempts) failed();
    std::optional<plat::Passwd> pw = attempt();
    if (pw) startShell(*pw);
    if (passwordArg() != nullptr) failed();
    say("\nInvalid Username/Password Entry.\n");
    int sig;
    if (pauseFor(1000, &sig)) terminated(sig);
  }
}

}  // namespace login
