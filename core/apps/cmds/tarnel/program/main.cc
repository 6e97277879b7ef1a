// The tarnel program: one debug shell session on the console. The commands and the IPC
// layer plug into the engine through its seams.
#include <cstdio>
#include <unistd.h>

#include "ipc.h"
#include "shell.h"
#include "tarnel.h"
#include "zel/procentry.h"

namespace tarnel {

int main(int, char**, char**) {
  if (count_shell_sessions() > 0) {
    std::fputs("\nAnother tarnel session active. Exiting...\n", stdout);
    std::fflush(stdout);
    ::sleep(2);
    shell_exit(0);
  }
  install_signal_handlers();
  install_shell_seam();
  ipc_install();
  return debug_ui_main() == UI_OK ? 0 : 1;
}

}  // namespace tarnel

ZEL_PROGRAM("tarnel", tarnel::main)
