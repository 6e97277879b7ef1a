/*
 * Turns a line of text into a command that runs. runCommandLine splits the line, puts in an alias
 * value if the first word has one, and hands the words to dispatchCommand, which picks a builtin
 * or an external program and expands wildcards on the way.
 */
#include "dispatch/dispatch.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "builtins/table.h"
#include "dispatch/alias.h"
#include "program/shell.h"
#include "words/arena.h"
#include "words/words.h"

namespace sh {

void runCommandLine(const char* line) {
  g_flags.interrupted = false;
  arenaReset();
  while (*line == ' ' || *line == '\t') ++line;
  if (*line == '\0' || *line == '#') return;
  int argc;
  char** argv;
  if (!splitCommandLine(line, &argc, &argv) || argc == 0) return;
  // With ls standing for "ls -l", the line "ls a" becomes "ls -l a". The new first word is not
  // looked up again, so such an alias cannot loop.
  if (const Alias* a = findAlias(argv[0])) {
    // The value and the other words, split again: one level, substituted when used.
    // A text past 255 characters is refused rather than cut.
    char text[kLineMax + 1];
    std::string joined = a->value;
    for (int i = 1; i < argc; ++i) {
      joined += ' ';
      joined += argv[i];
    }
    if (joined.size() > kLineMax) {
      std::fputs("Argument string too long\n", stderr);
      return;
    }
    std::memcpy(text, joined.c_str(), joined.size() + 1);
    if (!splitCommandLine(text, &argc, &argv) || argc == 0) return;
  }
  dispatchCommand(argc, argv);
}

int dispatchCommand(int argc, char** argv) {
  const Builtin* b = findBuiltin(argv[0]);
  if (b != nullptr) {
    // Counts the words before expansion, so a pattern is one word here however many names it
    // matches.
    if (argc < b->minimum || argc > b->maximum) {
      std::fprintf(stderr, "usage: %s %s\n", b->name, b->usage);
      return 1;
    }
    // These two get their words as typed, so a pattern stored in an alias or variable is not
    // expanded now.
    if (std::strcmp(b->name, "alias") == 0 || std::strcmp(b->name, "set") == 0) {
      b->handler(argc, argv);
      return 1;
    }
  }
  // One slot more than the word limit, for the null pointer that ends the list.
  char* words[kMaxWords + 1];
  int count = 0;
  words[count++] = argv[0];
  for (int i = 1; i < argc; ++i) {
    char* matches[kMaxWords];
    int n = globWord(argv[i], kMaxWords, matches);
    if (n < 0) return 1;
    // A word without matches is passed on unchanged.
    if (n == 0) {
      if (count >= kMaxWords) {
        std::fputs("Too many arguments\n", stderr);
        return 1;
      }
      words[count++] = argv[i];
      continue;
    }
    if (count + n >= kMaxWords) {
      std::fputs("Too many arguments\n", stderr);
      return 1;
    }
    for (int k = 0; k < n; ++k) words[count++] = matches[k];
  }
  words[count] = nullptr;
  if (b != nullptr)
    b->handler(count, words);
  else
    runExternal(words[0], count, words);
  return 1;
}

}  // namespace sh
