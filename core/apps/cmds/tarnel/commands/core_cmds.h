// The core commands of the shell: help, the command list, aliases, history, the
// prompt, UI tracing, "debug vorsel", "debug all" and exit.
#pragma once
#include "engine.h"

namespace tarnel {

int cmd_help(int argc, char** argv, int negated, commandNode* node);
int cmd_help_commands(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_vorsel(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_ui(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_all(int argc, char** argv, int negated, commandNode* node);
int cmd_alias(int argc, char** argv, int negated, commandNode* node);
// Shuts the UI down and raises the alarm signal, whose logout ends the process.
int cmd_exit(int argc, char** argv, int negated, commandNode* node);
int cmd_history(int argc, char** argv, int negated, commandNode* node);
int cmd_cfg_ui_prompt(int argc, char** argv, int negated, commandNode* node);

extern const char kHelpHelp[];
extern const char kHelpCommandsHelp[];
extern const char kDebugVorselHelp[];
extern const char kDebugUiHelp[];
extern const char kDebugAllHelp[];
extern const char kAliasHelp[];
extern const char kExitHelp[];
extern const char kHistoryHelp[];
extern const char kCfgUiPromptHelp[];

}  // namespace tarnel
