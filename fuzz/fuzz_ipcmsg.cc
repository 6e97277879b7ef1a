// Messages between the debug shell and its command handlers, from either side: every
// reader of a received message, on any bytes. Every text that comes out is terminated
// within its field, and a command's argument slots never run past the 18.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ipc_msg.h"

namespace {

void terminated(const char* text, size_t width) {
  if (::strnlen(text, width + 1) > width) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnel;
  uint8_t msg[kIpcMessageSize] = {};
  std::memcpy(msg, data, size < sizeof msg ? size : sizeof msg);
  (void)ipc_message_type(msg);

  char output[kIpcOutputWidth + 1];
  ipc_read_output(msg, output);
  terminated(output, kIpcOutputWidth);
  char reload[kIpcReloadWidth + 1];
  ipc_read_reload(msg, reload);
  terminated(reload, kIpcReloadWidth);
  char command[kIpcCmdWidth + 1];
  ipc_read_deregister(msg, command);
  terminated(command, kIpcCmdWidth);

  ipcRegisterBody reg;
  ipc_read_register(msg, &reg);
  terminated(reg.cmd, kIpcCmdWidth);
  terminated(reg.descr, kIpcDescrWidth);
  terminated(reg.help, kIpcHelpWidth);
  terminated(reg.alias, kIpcAliasWidth);
  terminated(reg.handlerName, kIpcHandlerNameWidth);

  ipcCommandBody cmd;
  ipc_read_command(msg, &cmd);
  terminated(cmd.line, kIpcLineWidth);
  for (const auto& arg : cmd.args) terminated(arg, kIpcArgWidth);

  // What a handler reads back from a command built of the fuzzed fields.
  uint8_t again[kIpcMessageSize] = {};
  const char* args[kIpcArgSlots];
  for (size_t i = 0; i < kIpcArgSlots; ++i) args[i] = cmd.args[i];
  ipc_build_command(again, cmd.line, cmd.argc, args, cmd.negated);
  ipcCommandBody back;
  ipc_read_command(again, &back);
  if (back.argc != cmd.argc || back.negated != cmd.negated) std::abort();
  if (std::strncmp(back.line, cmd.line, kIpcLineMax) != 0) std::abort();
  for (size_t i = 0; i < kIpcArgSlots; ++i)
    if (std::strcmp(back.args[i], cmd.args[i]) != 0) std::abort();
  return 0;
}
