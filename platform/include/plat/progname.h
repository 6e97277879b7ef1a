// The program's built-in name (not taken from argv): usage texts, option-parser
// messages and the termination-signal message print it. Each program defines it once,
// through ZEL_PROGRAM (zel/procentry.h).
#pragma once

namespace zel {
extern const char* __progname;
}
