/*
 * Holds the global records the engine works on, the texts of its status codes, and the two seams
 * through which it reaches the connection layer and the shell. Both seams start out filled with
 * defaults that do nothing or report failure, so callers can call through them without testing for
 * null. Installing a seam goes member by member, and a null function gets its default back.
 */
#include "engine.h"
#include "seams.h"

namespace tarnel {

uiStateRecord uiState;
char uiPrompt[kPromptSize];
char* cmdArgv[kMaxTokens];
int cmdArgc;
int cmdNegated;
uint32_t uiTraceMask;
int ipcTableReady;

// Created on the first call, which the language makes safe between threads. The mutex is not
// recursive: a thread that holds it must not lock it again.
std::mutex& engineLock() {
  static std::mutex lock;
  return lock;
}

const char* debug_ui_status_string(int code) {
  static const char* const kTexts[] = {
      "no error",
      "internal error",
      "execution failed",
      "ambiguous",
      "not found",
      "bad arguments",
      "malloc failure",
      "command token is too long or too short",
      "description is too long or too short",
      "help text is too long or too short",
      "duplicate command",
      "malformed alias",
      "invalid command",
  };
  // The code is the index, so the texts must stay in the order of the status enum: 12 gives
  // "invalid command", 13 is already "unknown".
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "unknown";
  return kTexts[code];
}

// ---- seams ----

namespace {

int noInit() { return 0; }
int noOpen(const char*) { return -1; }
ipcConnection* noFind(const char*) { return nullptr; }
bool notConnected(const ipcConnection*) { return false; }
int noSend(ipcConnection*, const char*, int, char* const*, int) { return UI_EXEC_FAILED; }
void nothing() {}
void noWake(bool) {}

const commandTableEntry* const kNoTables[] = {nullptr};

const IpcSeam kNoIpc = {noInit, noOpen, noFind, notConnected, noSend, nothing};
const ShellSeam kNoShell = {kNoTables, nothing, -1, noWake};
IpcSeam g_ipc = kNoIpc;
ShellSeam g_shell = kNoShell;

template <class F>
F orDefault(F given, F fallback) {
  return given != nullptr ? given : fallback;
}

}  // namespace

void debug_ui_set_ipc(const IpcSeam& seam) {
  g_ipc.initConnections = orDefault(seam.initConnections, kNoIpc.initConnections);
  g_ipc.openConnection = orDefault(seam.openConnection, kNoIpc.openConnection);
  g_ipc.findConnection = orDefault(seam.findConnection, kNoIpc.findConnection);
  g_ipc.isConnected = orDefault(seam.isConnected, kNoIpc.isConnected);
  g_ipc.sendCommand = orDefault(seam.sendCommand, kNoIpc.sendCommand);
  g_ipc.cleanupConnections = orDefault(seam.cleanupConnections, kNoIpc.cleanupConnections);
}

void debug_ui_set_shell(const ShellSeam& seam) {
  g_shell.builtinTables = orDefault(seam.builtinTables, kNoShell.builtinTables);
  g_shell.releaseTraceRecords = orDefault(seam.releaseTraceRecords, kNoShell.releaseTraceRecords);
  // The descriptor counts only together with its callback: a seam with wakeFd 5 and a null onWake
  // is stored as -1.
  g_shell.wakeFd = seam.onWake != nullptr ? seam.wakeFd : -1;
  g_shell.onWake = orDefault(seam.onWake, kNoShell.onWake);
}

const IpcSeam& ipcSeam() { return g_ipc; }
const ShellSeam& shellSeam() { return g_shell; }

}  // namespace tarnel
