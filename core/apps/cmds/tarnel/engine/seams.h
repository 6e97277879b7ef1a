// What the engine needs from the parts of the shell built around it: the built-in
// command tables and the trace records (the shell's commands), the external-handler
// connections (the IPC layer), and a way to wake the prompt loop (signals).
//
// Each part fills its seam once, before debug_ui_main; a field left null takes the
// engine's do-nothing default, so until then the engine runs with no built-in commands
// and no connections (every external command reports that its connection is not
// established).
#pragma once
#include "engine.h"

namespace tarnel {

// One external-handler connection; its layout belongs to the IPC layer.
struct ipcConnection;

// The IPC layer, always called under the engine lock. A command whose node has an
// ipcHandler (registered with that socket path, by a commands file or a handler's
// registration) is executed by sendCommand; the layer's receive threads call back into
// the engine under the lock: debug_ui_print for output, debug_ui_register_command and
// debug_ui_deregister_command, and debug_ui_changeNotification for a reload (which, when
// the rebuild fails, shuts the engine down and so reaches cleanupConnections from that
// receive thread).
struct IpcSeam {
  // Creates the connection table, on the first line of the master plug-in file (the
  // engine then sets ipcTableReady): 0, or negative when it cannot be made.
  int (*initConnections)() = nullptr;
  // Opens the connection to a handler's socket path (or returns the open one):
  // its socket, or -1.
  int (*openConnection)(const char* handlerPath) = nullptr;
  // The connection of a handler path, or null.
  ipcConnection* (*findConnection)(const char* handlerPath) = nullptr;
  // True when the connection is established ("undebug all" goes to these only).
  bool (*isConnected)(const ipcConnection* conn) = nullptr;
  // Builds the command message for the line (as resolution left it), the argument
  // words and the negated flag in the connection's send buffer and sends it, without
  // waiting for an answer. A UI status code.
  int (*sendCommand)(ipcConnection* conn, const char* line, int argc, char* const* argv,
                     int negated) = nullptr;
  // Closes every connection and destroys the table (shut-down).
  void (*cleanupConnections)() = nullptr;
};

// The shell's commands and process.
struct ShellSeam {
  // The built-in tables in registration order, ended by a null entry.
  const commandTableEntry* const* builtinTables = nullptr;
  // Releases the per-process trace records (shut-down).
  void (*releaseTraceRecords)() = nullptr;
  // A descriptor that every wait of the engine watches besides what it waits for (a
  // signal self-pipe), or -1. When it becomes readable, onWake is called: by the prompt
  // loop without the engine lock held, by a wait inside a command (for a program it
  // runs) with it held, as engineLocked says. A command that raised a signal itself
  // calls it to have the signal served before it goes on.
  int wakeFd = -1;
  void (*onWake)(bool engineLocked) = nullptr;
};

// Installs a seam (replacing the one before).
void debug_ui_set_ipc(const IpcSeam& seam);
void debug_ui_set_shell(const ShellSeam& seam);

// The seams in force (never null functions).
const IpcSeam& ipcSeam();
const ShellSeam& shellSeam();

}  // namespace tarnel
