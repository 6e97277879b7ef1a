// Start-up, the prompt loop, shut-down, and the plug-in files that name the commands
// of the external handlers.
#pragma once
#include "engine.h"

namespace tarnel {

// The master plug-in file: lines "commands-file path|handler socket path".
constexpr char kMasterPluginFile[] = "/usr/local/tarnel_apps";

// Runs the shell: start-up (under the engine lock), then prompt, read and execute one
// line at a time. Returns the status of a failed start-up, or 0 when the input ends
// (the shell is shut down first).
int debug_ui_main();
int debug_ui_init();
// Releases the history, the command tree, the connections and the trace records.
int debug_ui_exit();
int debug_ui_set_prompt(const char* text);
// Registers the built-in tables in their order; the first failure's status.
int debug_ui_register_builtin_tables();

// The two fields of a master plug-in file line (pointing into the line).
struct configEntry {
  char* commandsFile = nullptr;
  char* handlerPath = nullptr;
};
int debug_ui_process_config_file(const char* path, int openConnections);
// 1 when the line holds both fields (split in place), else 0.
int debug_ui_process_config_file_entry(char* line, configEntry* entry);
int debug_ui_loadIPC_commands(const char* commandsFile, const char* handlerPath);
// Sends "undebug all" to every connected handler the master plug-in file names.
int debug_ui_undebug_all_ipc_commands(const char* path);
// Rebuilds the whole tree (a handler announced a change); called under the lock.
int debug_ui_changeNotification();

int debug_ui_source_command_file(const char* path);
int debug_ui_post_init(const char* path);

}  // namespace tarnel
