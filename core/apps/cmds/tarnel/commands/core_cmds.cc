/*
 * Holds the help texts and handlers of the shell's built-in commands for help, debugging, aliases,
 * history, the prompt and leaving. A handler's argv starts at the first word after the command, so
 * argc may be 0, and negated marks the "no" form. cmd_alias makes its own copies of the words,
 * passes them to defineAlias or removeAlias and frees them afterwards. Where a message already
 * tells the user the outcome, such as an unknown command, several handlers return UI_OK instead of
 * an error.
 */
#include "core_cmds.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cmdtext.h"
#include "console.h"
#include "execute.h"
#include "plat/signals.h"
#include "resolve.h"
#include "seams.h"
#include "trace_records.h"
#include "tree.h"
#include "ui.h"
#include "zel/trchelp.h"

namespace tarnel {

const char kHelpHelp[] =
    "Syntax: help [command]\n"
    "        <command> ?\n"
    "\n"
    "Displays the help text of a command. Enter \"help\" followed by the\n"
    "words of the command, or type \"?\" anywhere in a command, to see its\n"
    "syntax and options. For a list of available commands, enter \"help commands\".\n";

const char kHelpCommandsHelp[] =
    "Syntax: help commands\n"
    "\n"
    "Display a list of available commands.\n";

const char kDebugVorselHelp[] =
    "Syntax: debug vorsel\n"
    "\n"
    "Turns on debugging for vorsel process.\n";

const char kDebugUiHelp[] =
    "Syntax: [no] debug ui\n"
    "\n"
    "Turns On Debugging capabilities of this UI application.\n";

const char kDebugAllHelp[] =
    "Syntax: debug all\n"
    "\n"
    "Turns On/Off all debugging capabilities on the phone.\n";

const char kAliasHelp[] =
    "Syntax: [no] alias [<alias-name>] [<command>]\n"
    "\n"
    "Creates <alias-name> as a pseudonym or shorthand for <command>; typing\n"
    "the alias then runs the command. Without <command>, the alias\n"
    "<alias-name> is shown; without arguments, all aliases are shown.\n"
    "With \"no\" in front, the alias <alias-name> is removed.\n";

const char kExitHelp[] =
    "Syntax: exit\n"
    "\n"
    "This command terminates the shell process.\n";

const char kHistoryHelp[] =
    "Syntax: history\n"
    "\n"
    "Lists the commands executed successfully, numbered in the order of\n"
    "their execution; when the list is full, the oldest command is dropped.\n"
    "Enter a command's number to run it again, or \"!!\" for the latest one.\n";

const char kCfgUiPromptHelp[] =
    "Syntax: cfg ui prompt [<string>]\n"
    "\n"
    "Configures the UI prompt.  If <string> is not specified, the default prompt\n"
    "string is used.\n";

namespace {

constexpr char kMasterPlugins[] = "/usr/local/tarnel_apps";

// Plain ASCII ranges, so the answer does not depend on the locale as that of isalpha would.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Defines name as an alias of target (both owned by the caller).
int defineAlias(char* name, const char* target) {
  // A leading letter also keeps aliases apart from the numbers and the "!!" that the history help
  // gives for running commands again.
  if (!isLetter(name[0])) {
    debug_ui_print("\n");
    debug_ui_print("Aliases must begin with a letter.\n");
    debug_ui_print("Alias '%s' not created.\n", name);
    debug_ui_print("\n");
    return UI_OK;
  }
  // A "no" in front negates a command, so it cannot name an alias in any letter case; nor can a
  // name that already belongs to a real command.
  if (::strcasecmp(name, "no") == 0 || debug_ui_is_this_a_nonalias_cmd(name) == 1) {
    debug_ui_print("\n");
    debug_ui_print("'%s' is a reserved word.\n", name);
    debug_ui_print("Alias '%s' not created.\n", name);
    debug_ui_print("\n");
    return UI_OK;
  }
  // The target must resolve before an alias of the same name is given up: a mistyped
  // target would otherwise cost the alias that worked.
  char* probe = ::strdup(target);
  if (probe == nullptr) return UI_NO_MEMORY;
  commandNode* found = nullptr;
  // The search works on a copy, because target is const and still needed for the registration and
  // the message.
  int status = debug_ui_tree_search_for_command(&probe, 1, &found, nullptr, nullptr, nullptr);
  std::free(probe);
  if (status == UI_OK) {
    // An existing alias is replaced by removing it and registering again. A failed removal is only
    // reported; the result comes from the registration.
    if (debug_ui_is_this_an_alias(name) == 1) {
      int removed = debug_ui_deregister_command(name);
      if (removed != UI_OK) debug_ui_print("error removing alias (cause = %s)\n", debug_ui_status_string(removed));
    }
    status = debug_ui_register_command(name, nullptr, nullptr, target, nullptr, nullptr);
  }
  // Reached from a failed search or from the registration. The old alias of that name is still
  // there if the search failed.
  if (status == UI_NOT_FOUND) {
    debug_ui_print("\n");
    debug_ui_print("Command '%s' not found.  Alias '%s' not created.\n", target, name);
    debug_ui_print("\n");
    return UI_OK;
  }
  if (status != UI_OK) {
    debug_ui_print("\n");
    debug_ui_print("Error creating alias '%s'.\n", name);
    debug_ui_print("\n");
    return status;
  }
  debug_ui_print("\n");
  debug_ui_print("Alias '%s' created.\n", name);
  debug_ui_print("\n");
  return UI_OK;
}

// The alias check comes first so that the "no" form cannot deregister a built-in command by its
// name.
int removeAlias(const char* name) {
  if (debug_ui_is_this_an_alias(name) != 1) {
    debug_ui_print("\n");
    debug_ui_print("'%s' is not an alias.\n", name);
    debug_ui_print("\n");
    return UI_OK;
  }
  int status = debug_ui_deregister_command(name);
  if (status != UI_OK) {
    debug_ui_print("error removing alias (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }
  debug_ui_print("\n");
  debug_ui_print("Alias removed.\n");
  debug_ui_print("\n");
  return UI_OK;
}

}  // namespace

// With no words it shows the help of its own node. Otherwise the words are joined into one string,
// which is freed here after the lookup; an unknown command gets a hint and counts as done.
int cmd_help(int argc, char** argv, int, commandNode* node) {
  if (argc <= 0) return debug_ui_display_my_help_text(node);
  char* text = nullptr;
  int status = debug_ui_make_string_from_tokens(argv, argc, &text);
  if (status != UI_OK) {
    debug_ui_print("command string construction error (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }
  status = debug_ui_display_help_for_command(text);
  if (status == UI_NOT_FOUND) {
    debug_ui_print("\n");
    debug_ui_print("Command '%s' not found.\n", text);
    debug_ui_print("\n");
    debug_ui_print("Enter 'help commands' for a list of available commands.\n");
    debug_ui_print("\n");
    status = UI_OK;
  }
  std::free(text);
  return status;
}

int cmd_help_commands(int, char**, int, commandNode*) {
  debug_ui_print("\n");
  int status = debug_ui_display_my_subcommands(nullptr);
  debug_ui_print("\n");
  return status;
}

// The named trace must exist and its record must load before the flags are set. The first failure
// ends the command, so flags are never set through a record that did not load.
int cmd_debug_vorsel(int, char**, int negated, commandNode*) {
  traceRecord* record = &traceRecords[TRC_VORSELD];
  const char* traceName = traceRecordNames[TRC_VORSELD];
  if (!zel::trcexist(traceName)) return UI_INTERNAL;
  int status = trc_load_info(traceName, record);
  if (status != UI_OK) return status;
  return trc_set_flags(record, "NONE", traceName, nullptr, negated);
}

int cmd_debug_ui(int, char**, int negated, commandNode*) {
  debug_ui_print("\n");
  ui_trace_enable(UI_TRACE_ENGINE, !negated);
  debug_ui_print("\n");
  return UI_OK;
}

// Only the "no" form acts. Turning everything on is refused with a message, and that refusal still
// returns UI_OK.
int cmd_debug_all(int, char**, int negated, commandNode*) {
  if (!negated) {
    debug_ui_print("COMMAND DISALLOWED. ENABLING ALL DEBUGS IMPACTS PERFORMANCE AND RELIABILITY.\n");
    debug_ui_print("PLEASE ENABLE ALL DEBUGS PER PROCESS/APPLICATION.\n");
    return UI_OK;
  }
  debug_ui_undebug_all_ipc_commands(kMasterPlugins);
  // The shell's own masks stay: a later debug command sends its old bits again.
  return trc_restore_all();
}

// Without words it lists the aliases, or shows the help if negated. One word shows that alias,
// more words define it, and the "no" form removes the alias named by the first word.
int cmd_alias(int argc, char** argv, int negated, commandNode* node) {
  if (argc <= 0) {
    int status;
    debug_ui_print("\n");
    if (negated) {
      status = debug_ui_display_my_help_text(node);
    } else {
      debug_ui_print("The following aliases have been defined:\n");
      debug_ui_print("\n");
      status = debug_ui_display_alias(nullptr);
    }
    debug_ui_print("\n");
    return status;
  }
  bool nameOnly = argc == 1 || negated;
  char* text = nullptr;
  // For "alias ll show log" argv holds ll, show and log, so the text is built from the last two
  // and reads "show log".
  int status = debug_ui_make_string_from_tokens(nameOnly ? argv : argv + 1, nameOnly ? 1 : argc - 1, &text);
  if (status != UI_OK) {
    debug_ui_print("command string construction error (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }
  // Registration splits its text in place; the name must not be the argument word.
  char* name = ::strdup(argv[0]);
  if (name == nullptr) {
    std::free(text);
    return UI_NO_MEMORY;
  }
  if (negated) {
    status = removeAlias(name);
  } else if (argc == 1) {
    debug_ui_print("\n");
    status = debug_ui_display_alias(name);
    debug_ui_print("\n");
  } else {
    status = defineAlias(name, text);
  }
  // All three branches meet here; an early return added to one of them would leak both strings.
  std::free(name);
  std::free(text);
  return status;
}

// An argument is refused before anything is done, so "exit 1" leaves the shell running.
int cmd_exit(int argc, char**, int, commandNode*) {
  if (argc > 0) {
    debug_ui_print("Unknown configuration value.\n");
    return UI_BAD_ARGS;
  }
  debug_ui_print("Exiting shell...\n");
  debug_ui_exit();
  plat::raise(plat::ZSIGALRM);
  // The alarm's handler only noted the signal; its logout runs here, before anything
  // else is printed.
  shellSeam().onWake(true);
  return UI_OK;
}

int cmd_history(int, char**, int, commandNode*) {
  debug_ui_print("\n");
  int status = debug_ui_display_command_history();
  // An empty history is an ordinary state, so it becomes a message and UI_OK; other failures keep
  // their status.
  if (status == UI_NOT_FOUND) {
    debug_ui_print("No history.\n");
    status = UI_OK;
  }
  debug_ui_print("\n");
  return status;
}

// Only the first word becomes the prompt, and no word means DEBUG. Success prints nothing here; a
// failure is reported and its status returned.
int cmd_cfg_ui_prompt(int argc, char** argv, int, commandNode*) {
  int status = debug_ui_set_prompt(argc > 0 ? argv[0] : "DEBUG");
  if (status != UI_OK) {
    debug_ui_print("\n");
    debug_ui_print("There was a problem setting the UI prompt.\n");
    debug_ui_print("\n");
  }
  return status;
}

}  // namespace tarnel
