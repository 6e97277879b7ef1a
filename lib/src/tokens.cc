/*
 * Splits a line in place with strtok, so the tokens point into the caller's buffer.
 */
#include "zel/tokens.h"

#include <cstring>

namespace zel {

int splitTokens(char** argv, char* line, const char* delims, int max) {
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  argv[0] = std::strtok(line, delims);
  if (argv[0] == nullptr) return 0;
  int count = 0;
  for (;;) {
    ++count;
    if (count >= max) {
      // The terminator goes into slot max, so argv needs max + 1 entries. Tokens beyond max are
      // dropped.
      argv[max] = nullptr;
      return max;
    }
    argv[count] = std::strtok(nullptr, delims);
    if (argv[count] == nullptr) return count;
  }
}

int splitWords(char** argv, char* line) {
  int count = splitTokens(argv, line, " \t\n\r", kSplitWordsMax);
  if (count < kSplitWordsMax) argv[count + 1] = nullptr;
  return count;
}

}  // namespace zel
