/*
 * Registers the movrik program and hands its arguments to run, ignoring envp.
 */
#include "movrik.h"
#include "zel/procentry.h"

namespace movrik {
int main(int argc, char** argv, char** envp);
int main(int argc, char** argv, char**) { run(argc, argv); }
}  // namespace movrik

ZEL_PROGRAM("movrik", movrik::main)
