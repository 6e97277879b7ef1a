// Word splitting with quotes and `$` substitution, wildcard matching and expansion, and
// the joining of words back into one bounded text.
#pragma once

namespace sh {

constexpr int kMaxWords = 128;
constexpr int kLineMax = 255;  // a command line: input lines and alias expansions

// Cuts line into words. 1 with the count and a null-terminated vector that stay valid
// until the next call; 0 after a message. line is not modified.
int splitCommandLine(const char* line, int* argc, char*** argv);

// 1 when name matches pattern (*, ?, [list] without ranges, \ escapes).
int globMatch(const char* name, const char* pattern);

// The matches of a wildcard word (sorted, arena strings) in out[0..]: their number,
// 0 when the word has no wildcard, -1 after a message.
int globWord(const char* word, int max, char** out);

// The words joined by single blanks into buffer; 0 after "Argument string too long".
int joinWords(int count, char* const* words, char* buffer, int size);

int compareNames(const void* a, const void* b);

// What `$` forms read: the script arguments and the shell's process id text.
void setScriptArgs(int count, char** args);
int scriptArgCount();
char* scriptArg(int n);
void setPidText(int pid);
char* pidText();

}  // namespace sh
