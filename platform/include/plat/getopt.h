// The C library's option parser in its BSD form: options end at the first operand or
// at "--"; messages carry the program's built-in name.
#pragma once

namespace zel {

extern int opterr;
extern int optind;
extern int optopt;
extern int optreset;
extern char* optarg;

// Returns the next option letter, '?' for an unknown option or a missing argument
// (':' for a missing argument when optstring starts with ':'), -1 at the end.
int getopt(int argc, char* const argv[], const char* optstring);

}  // namespace zel
