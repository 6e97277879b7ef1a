/*
 * Prints the prompt by walking the `prompt` variable once, character by character. Backslash
 * quotes the next character, `!` gives the event number, `$` a variable and `%` an escape handled
 * by percent; the rest is copied. Text goes through stdio and is flushed at the end.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "input/history.h"
#include "input/input.h"
#include "plat/clock.h"
#include "plat/proc.h"
#include "term/term.h"
#include "vars/vars.h"

namespace sh {
namespace {

void putVar(const char* name) {
  if (const char* v = getVar(name, true)) std::fputs(v, stdout);
}

// Reads the time at the first time escape and keeps it, so all the escapes of one prompt show the
// same moment.
struct Clock {
  bool read = false;
  struct tm tm {};
  void put(const char* format) {
    if (!read) {
      time_t now = plat::time(nullptr);
      localtime_r(&now, &tm);
      read = true;
    }
    char buf[31];
    // A result of 0 leaves buf unspecified, so nothing is printed then.
    if (std::strftime(buf, sizeof buf, format, &tm) > 0) std::fputs(buf, stdout);
  }
};

void lastComponent() {
  const char* cwd = getVar("cwd", true);
  if (cwd == nullptr) return;
  const char* slash = std::strrchr(cwd, '/');
  // "/usr/bin" gives "bin", while "/" has nothing after its slash and is printed whole.
  std::fputs(slash && slash[1] != '\0' ? slash + 1 : cwd, stdout);
}

// One % escape; returns false for a letter that has none (it prints nothing).
void percent(char c, Clock& clock) {
  switch (c) {
    case '/': putVar("cwd"); break;
    case '.': case 'c': lastComponent(); break;
    case '!': case 'h': std::printf("%d", historyEvent()); break;
    case 'm':
      if (const char* h = std::getenv("HOST")) std::fputs(h, stdout);
      break;
    case 'S': termReverse(); break;
    case 'B': termBold(); break;
    case 'U': termUnderline(); break;
    case 's': case 'b': case 'u': termNormal(); break;
    case '@': case 't': clock.put("%I:%M%p"); break;
    case 'T': clock.put("%H:%M"); break;
    case 'p': clock.put("%I:%M.%S%p"); break;
    case 'P': clock.put("%H:%M.%S"); break;
    case 'd': clock.put("%a"); break;
    case 'D': clock.put("%d"); break;
    case 'w': clock.put("%b"); break;
    case 'W': clock.put("%m"); break;
    case 'y': clock.put("%y"); break;
    case 'Y': clock.put("%Y"); break;
    case '%': std::putchar('%'); break;
    case 'n': putVar("user"); break;
    case 'l': putVar("tty"); break;
    default: break;
  }
}

}  // namespace

void formatPrompt() {
  const char* p = getVar("prompt", true);
  // With no prompt set, user id 0 is told apart by "# ".
  if (p == nullptr) p = plat::getuid() == 0 ? "# " : "% ";
  Clock clock;
  while (*p != '\0') {
    char c = *p++;
    if (c == '\\') {
      if (*p != '\0') std::putchar(*p++);
    } else if (c == '!') {
      std::printf("%d", historyEvent());
    } else if (c == '$') {
      if (*p == '\0') break;
      char name[21];
      size_t n = 0;
      // The first character is taken whatever it is; after it only a blank, tab, newline or the
      // 20-character limit ends the name, so "$user%" looks up "user%".
      name[n++] = *p++;
      while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && n < 20) name[n++] = *p++;
      name[n] = '\0';
      putVar(name);
    } else if (c == '%') {
      if (*p != '\0') percent(*p++, clock);
    } else {
      std::putchar(c);
    }
  }
  // A prompt usually has no line end, so it could otherwise sit in the buffer while the shell
  // waits for input.
  std::fflush(stdout);
}

}  // namespace sh
