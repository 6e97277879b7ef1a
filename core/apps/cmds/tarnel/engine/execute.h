// Execution of a typed line, the help and list displays, the history, and the running
// of other programs.
#pragma once
#include "engine.h"

namespace tarnel {

// Executes one line held in a writable buffer; once the line is processed its first
// character is cleared (the buffer is free again). 5 for an empty line.
int debug_ui_execute_command(char* line);

int debug_ui_display_my_help_text(commandNode* node);
int debug_ui_display_help_for_command(const char* text);
int debug_ui_display_my_subcommands(commandNode* node);
int debug_ui_tree_dump_subtree(commandNode* node);
int debug_ui_display_my_description(commandNode* node);
int debug_ui_fuzzy_match_dump();
int debug_ui_display_alias(const char* name);
int debug_ui_display_my_alias(commandNode* node);

int debug_ui_hist_init();
int debug_ui_hist_add_command(const char* text);
// The remembered line a typed "!!" or slot number names, or null.
const char* debug_ui_hist_get_command(const char* text);
int debug_ui_hist_cleanup();
int debug_ui_display_command_history();
// 1 when text is a decimal number in its canonical spelling ("0", "00" and "-" count
// as 0), with its value.
int is_history_number(const char* text, int* value);

// The longest command line debug_ui_run_program takes.
constexpr size_t kRunLineMax = 255;

// Runs the program that the first word names, by its absolute phone path (no search),
// with the words as its arguments, and waits for it. 0 (whatever its exit status), 2
// when no process can be created, 5 for a line longer than 255 characters.
// A signal noted while the program runs is served during the wait.
int debug_ui_run_program(const char* commandLine);

// Ends the program debug_ui_run_program is waiting for, if any, and reaps it: asked to
// terminate, then killed when it has not ended within half a second. For a shut-down
// that happens during the wait (a signal served there).
void debug_ui_end_running_program();

// Handler form: runs csh through the system shell.
int debug_ui_cmd_csh(int argc, char** argv, int negated, commandNode* node);

}  // namespace tarnel
