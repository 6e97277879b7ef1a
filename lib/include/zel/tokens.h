// The two line tokenizers. Both cut the line in place at the first "#" and, like the
// C library's strtok they are built on, are not reentrant.
#pragma once

namespace zel {

// Splits line at any of delims into argv[0..max-1]; argv[count] is NULL. The caller
// provides max + 1 entries. Returns the count (at most max).
int splitTokens(char** argv, char* line, const char* delims, int max);

constexpr int kSplitWordsMax = 129;
// Splits line at blanks, tabs, newlines and returns into argv (130 entries), at most
// 129 words. When fewer, argv[count] and argv[count + 1] are both NULL.
int splitWords(char** argv, char* line);

}  // namespace zel
