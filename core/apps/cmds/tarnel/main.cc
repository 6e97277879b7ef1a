// The tarnel program: the engine's prompt loop on the console. The commands and the
// IPC layer plug in through the engine's seams.
#include "ipc.h"
#include "tarnel.h"
#include "zel/procentry.h"

namespace tarnel {

int main(int, char**, char**) {
  ipc_install();
  return debug_ui_main() == UI_OK ? 0 : 1;
}

}  // namespace tarnel

ZEL_PROGRAM("tarnel", tarnel::main)
