/*
 * Implements the builtins for directories, files, program lookup, identity, help and the
 * environment. dispatchCommand reaches them through the builtin table, after checking the word
 * count. The host file calls here get their names through plat::path, while output keeps to the
 * phone's view of paths. Failures that a handler reports on stderr come back as -1. State outlives
 * a call in the process itself (directory, umask, environment) and in the shell variables owd and
 * cwd, which doCd keeps in step with the directory.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "builtins/builtins.h"
#include "builtins/table.h"
#include "plat/accounts.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "program/paths.h"
#include "program/shell.h"
#include "term/term.h"
#include "vars/vars.h"
#include "words/arena.h"

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace sh {
namespace {

// An id without an account record is shown as its number, so callers always have text to print.
std::string userName(uid_t uid) {
  if (std::optional<plat::Passwd> pw = plat::getpwuid(uid)) return pw->name;
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  if (std::optional<plat::Group> gr = plat::getgrgid(gid)) return gr->name;
  return std::to_string(gid);
}

// The lines carry their own ends, so fputs adds nothing. The array must end in a null pointer, the
// only thing that stops the loop.
void printHelp(const Builtin* b) {
  for (const char* const* l = b->help; *l != nullptr; ++l) std::fputs(*l, stdout);
}

}  // namespace

int doHelp(int argc, char** argv) {
  const Builtin* table = builtinTable();
  if (argc == 1) {
    for (const Builtin* b = table; b->name; ++b) std::printf("%s %s\n", b->name, b->usage);
  } else if (argc == 2 && std::strcmp(argv[1], "all") == 0) {
    for (const Builtin* b = table; b->name; ++b) {
      std::printf("%s\n", b->name);
      printHelp(b);
      std::fputs("\n", stdout);
    }
  } else if (argc == 2) {
    if (const Builtin* b = findBuiltin(argv[1])) {
      std::printf("usage: %s %s\n", b->name, b->usage);
      printHelp(b);
    }
  }
  return 0;
}

// The phone paths before and after the move are compared to decide whether owd and cwd change. "-"
// stands for the directory saved in owd, or for the current one when nothing is saved.
int doCd(int argc, char** argv) {
  const char* target = argc > 1 ? argv[1] : std::getenv("HOME");
  if (target == nullptr) {
    std::fputs("No HOME environment variable\n", stderr);
    return -1;
  }
  if (std::strcmp(target, "-") == 0) {
    target = getVar("owd", true);
    if (target == nullptr) target = ".";
  }
  std::string before = phoneCwd();
  if (before.empty()) {
    // Lost where it was: start again at the phone's root.
    if (::chdir(plat::path("/").c_str()) == 0) {
      setVar("owd", "/", false, true);
      setVar("cwd", "/", false, true);
    }
    return 0;
  }
  std::string to = phoneAbsolute(target);
  if (::chdir(plat::path(to).c_str()) != 0) {
    std::perror(target);
    return -1;
  }
  std::string after = phoneCwd();
  if (after.empty()) after = to;
  // A move to the same place leaves owd alone. At /a with owd /b, "cd ." keeps /b, so a following
  // "cd -" still goes to /b and then saves /a.
  if (after != before) {
    setVar("owd", before.c_str(), false, true);
    setVar("cwd", after.c_str(), false, true);
  }
  return 0;
}

int doPwd(int, char**) {
  std::string cwd = phoneCwd();
  if (cwd.empty() || cwd.size() > 255) {
    std::fputs("Cannot get current directory\n", stderr);
    return -1;
  }
  std::printf("%s\n", cwd.c_str());
  return 0;
}

int doUmask(int argc, char** argv) {
  if (argc == 1) {
    // The mask can only be read by setting it, so it is cleared for a moment and put straight
    // back.
    mode_t m = ::umask(0);
    ::umask(m);
    std::printf("%03o\n", static_cast<unsigned>(m));
    return 0;
  }
  unsigned v = 0;
  for (const char* p = argv[1]; *p; ++p) {
    // The range is tested after each digit, so v stays below 512 and a long word cannot overflow
    // it. "022" runs 0, 2, 18 and passes; "1000" runs 1, 8, 64, 512 and is refused.
    if (*p < '0' || *p > '7' || (v = v * 8 + static_cast<unsigned>(*p - '0')) >= 01000) {
      std::fputs("Bad umask value\n", stderr);
      return -1;
    }
  }
  ::umask(static_cast<mode_t>(v));
  return 0;
}

int doTouch(int, char** argv) {
  std::string file = plat::path(argv[1]);
  if (::access(file.c_str(), F_OK) != 0) {
    // The umask still takes its bits off 0666: with 022 the new file gets 0644.
    int fd = ::creat(file.c_str(), 0666);
    if (fd < 0 || ::close(fd) != 0) {
      std::perror("touch");
      return -1;
    }
    return 0;
  }
  if (::utimes(file.c_str(), nullptr) != 0) {
    std::perror("touch");
    return -1;
  }
  return 0;
}

int doSync(int, char**) {
  ::sync();
  return 0;
}

int doWhere(int, char** argv) {
  const char* name = argv[1];
  if (std::strchr(name, '/') != nullptr) {
    std::fputs("Program name cannot include a path\n", stderr);
    return -1;
  }
  const char* path = std::getenv("PATH");
  bool found = false;
  if (path != nullptr) {
    // The loop below writes terminators into the list, so it works on a copy and leaves the
    // environment's PATH whole. Neither block is freed here; runCommandLine resets the arena.
    char* all = arenaStrdup(path);
    // Room for the longest entry, a slash, the name and the terminator, plus one for the "." of an
    // empty entry. With an empty PATH and the name "ls", "./ls" and its terminator take 5 bytes,
    // which is 0 + 2 + 3.
    char* scratch = static_cast<char*>(arenaAlloc(std::strlen(path) + std::strlen(name) + 3));
    if (all == nullptr || scratch == nullptr) {
      std::fputs("Memory allocation failed\n", stderr);
      return -1;
    }
    // ':' separates as the command search does; ';' too, as the phone has it.
    for (char* p = all;;) {
      size_t n = std::strcspn(p, ":;");
      // The separator is kept before it is overwritten, since it tells whether this was the last
      // entry.
      char end = p[n];
      p[n] = '\0';
      std::snprintf(scratch, std::strlen(path) + std::strlen(name) + 3, "%s/%s", *p ? p : ".", name);
      if (::access(plat::path(scratch).c_str(), X_OK) == 0) {
        std::printf("%s\n", scratch);
        found = true;
      } else if (errno != ENOENT) {
        std::printf("%s: %s\n", scratch, std::strerror(errno));
      }
      if (end == '\0') break;
      p += n + 1;
    }
  }
  if (!found) std::printf("Program \"%s\" not found in PATH\n", name);
  return 0;
}

int doExec(int, char** argv) {
  // Tested beforehand so that a bad name leaves the shell running; once execv has been tried and
  // returns, the shell exits with 8.
  if (::access(plat::path(argv[1]).c_str(), X_OK) != 0) {
    std::perror(argv[1]);
    return -1;
  }
  // The source streams are close-on-exec; what is buffered goes out first.
  std::fflush(stdout);
  std::fflush(stderr);
  plat::execv(argv[1], argv + 1);
  std::exit(8);
}

int doId(int, char**) {
  uid_t uid = plat::getuid();
  gid_t gid = ::getgid();
  // With no account records, ids 1000 and 100 print as uid=1000(1000) gid=100(100).
  std::printf("uid=%d(%s) gid=%d(%s)\n", static_cast<int>(uid), userName(uid).c_str(), static_cast<int>(gid),
              groupName(gid).c_str());
  return 0;
}

int doWhoami(int, char**) {
  std::printf("%s\n", userName(plat::getuid()).c_str());
  return 0;
}

int doGroups(int, char**) {
  std::printf("%s\n", groupName(::getgid()).c_str());
  return 0;
}

int doClear(int, char**) {
  termClear();
  std::fflush(stdout);
  return 0;
}

int doPrintenv(int, char**) {
  // The live environment, so what setenv added shows.
  for (char** e = environ; e && *e; ++e) std::printf("%s\r\n", *e);
  return 0;
}

int doSetenv(int argc, char** argv) {
  if (argc == 1) return doPrintenv(argc, argv);
  std::string entry = argv[1];
  // "setenv name=value", the form the help text gives, is taken as it stands; a name
  // alone gets the empty value.
  if (argc > 2) entry += std::string("=") + argv[2];
  else if (entry.find('=') == std::string::npos) entry += "=";
  // putenv keeps this very pointer in the environment, so the text must live on the heap and must
  // not be freed after the call.
  char* s = static_cast<char*>(std::malloc(entry.size() + 1));
  if (s == nullptr) {
    std::fputs("Cannot allocate memory\n", stderr);
    return -1;
  }
  std::memcpy(s, entry.c_str(), entry.size() + 1);
  ::putenv(s);
  return 0;
}

}  // namespace sh
