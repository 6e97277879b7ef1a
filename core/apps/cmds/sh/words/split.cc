/*
 * Cuts a command line into words inside a static copy and joins words back into a bounded buffer.
 * splitCommandLine ends words in place by overwriting the blanks after them, and hands a "$" at
 * the start of a word to substitute, which points at an argument, a variable's value or the
 * process id text without copying it. Until setScriptArgs and setPidText have run, "$0" gives no
 * word and "$$" an empty one.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/num.h"
#include "vars/vars.h"
#include "words/words.h"

namespace sh {
namespace {

char g_buffer[260];
char* g_words[kMaxWords + 1];

char* g_args[10];
int g_argCount = 0;
char g_pid[16];

char g_one[] = "1";
char g_zero[] = "0";

bool blank(char c) { return c == ' ' || c == '\t'; }
bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The word a `$` form at p stands for: a pointer, nullptr for no word, or fails.
bool substitute(char* p, char** word) {
  *word = nullptr;
  char c = p[1];
  if (c >= '0' && c <= '9') {
    // A number too large for an int names no argument (it must not wrap to one).
    errno = 0;
    int32_t n = plat::strtol32(p + 1, nullptr, 10);
    if (errno == 0 && n >= 0 && n < g_argCount) *word = g_args[n];
    return true;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    char* name = p + 1;
    size_t len = 0;
    while (name[len] != '\0' && !white(name[len])) ++len;
    char saved = name[len];
    // The name is ended in place for the lookup and the message. The saved character must go back,
    // or the caller would take this spot for the end of the line.
    name[len] = '\0';
    const char* value = nullptr;
    if (len > static_cast<size_t>(kVarNameMax))
      std::fprintf(stderr, "%s: Undefined variable\n", name);
    else
      value = getVar(name, false);
    name[len] = saved;
    if (value == nullptr) return false;
    *word = const_cast<char*>(value);
    return true;
  }
  if (c == '?') {
    if (p[2] == '\0' || white(p[2])) {
      const char* value = getVar("status", false);
      if (value == nullptr) return false;
      *word = const_cast<char*>(value);
      return true;
    }
    char* name = p + 2;
    size_t len = 0;
    while (name[len] != '\0' && !white(name[len])) ++len;
    char saved = name[len];
    name[len] = '\0';
    *word = isVarSet(name) ? g_one : g_zero;
    name[len] = saved;
    return true;
  }
  // Any other character after the dollar sign gives no word and no error, so "$-" just disappears.
  if (c == '$') *word = g_pid;
  return true;
}

}  // namespace

void setScriptArgs(int count, char** args) {
  g_argCount = count > 10 ? 10 : count;
  for (int i = 0; i < g_argCount; ++i) g_args[i] = args[i];
}
int scriptArgCount() { return g_argCount; }
char* scriptArg(int n) { return n >= 0 && n < g_argCount ? g_args[n] : nullptr; }

void setPidText(int pid) { std::snprintf(g_pid, sizeof g_pid, "%d", static_cast<int16_t>(pid)); }
char* pidText() { return g_pid; }

int splitCommandLine(const char* line, int* argc, char*** argv) {
  size_t len = std::strlen(line);
  // Callers pass at most 255 characters; a longer text is refused, never cut.
  if (len >= sizeof g_buffer) {
    std::fputs("Argument string too long\n", stderr);
    return 0;
  }
  std::memcpy(g_buffer, line, len + 1);
  int count = 0;
  char* p = g_buffer;
  while (*p != '\0') {
    // Tested before each word, so 128 words with trailing blanks pass and the slot for the closing
    // null stays free.
    if (count == kMaxWords) {
      std::fputs("Too many arguments\n", stderr);
      return 0;
    }
    if (*p == '"' || *p == '\'') {
      char* start = p + 1;
      char* close = start;
      while (*close != '\0' && *close != '"' && *close != '\'') ++close;
      if (*close == '\0') {
        std::fputs("Unmatched \"\n", stderr);
        return 0;
      }
      g_words[count++] = start;
      *close = '\0';
      p = close + 1;
      while (blank(*p)) *p++ = '\0';
      continue;
    }
    if (*p == '$') {
      char* word;
      if (!substitute(p, &word)) return 0;
      // The value goes in as one word and is not scanned again, so blanks or a "$" in it have no
      // effect; a null word leaves no gap.
      if (word != nullptr) g_words[count++] = word;
    } else {
      g_words[count++] = p;
    }
    while (*p != '\0' && !blank(*p)) ++p;
    while (blank(*p)) *p++ = '\0';
  }
  g_words[count] = nullptr;
  *argc = count;
  *argv = g_words;
  return 1;
}

int joinWords(int count, char* const* words, char* buffer, int size) {
  int room = size;
  char* out = buffer;
  for (int i = 0; i < count; ++i) {
    int n = static_cast<int>(std::strlen(words[i]));
    // Each word also pays for one more byte, a blank or the final terminator. With size 8, the
    // words abc and de leave room 4, then 1, and a third word f fails, since 8 characters and the
    // terminator need 9.
    if (n >= room) {
      std::fputs("Argument string too long\n", stderr);
      return 0;
    }
    if (i > 0) *out++ = ' ';
    std::memcpy(out, words[i], static_cast<size_t>(n));
    out += n;
    room -= n + 1;
  }
  *out = '\0';
  return 1;
}

}  // namespace sh
