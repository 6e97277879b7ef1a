#include "execute.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cmdtext.h"
#include "console.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/spawn.h"
#include "resolve.h"
#include "seams.h"
#include "tree.h"

namespace tarnel {
namespace {

const char kExecute[] = "debug_ui_execute_command";

// The question mark must be a whole word but may stand at any position among the arguments.
bool asksForHelp(int argc, char* const* argv) {
  for (int i = 0; i < argc; ++i)
    if (std::strcmp(argv[i], "?") == 0) return true;
  return false;
}

// A node with a built-in handler shows its own help text; any other node lists the commands from
// itself downwards. A failure is reported here and not passed on.
int showHelp(commandNode* node) {
  int status;
  if (node->handler != nullptr) {
    status = debug_ui_display_my_help_text(node);
  } else {
    debug_ui_print("\n");
    status = debug_ui_display_my_subcommands(node);
    debug_ui_print("\n");
  }
  if (status != UI_OK) debug_ui_print("error presenting help to the user (cause = %s)\n", debug_ui_status_string(status));
  return UI_OK;
}

int handToHandler(const char* text, commandNode* node) {
  ui_trace(UI_TRACE_ENGINE, "  Invoking Socket based IPC APIs: %s for %s\n", text, node->ipcHandler);
  const IpcSeam& ipc = ipcSeam();
  // An existing connection is reused; otherwise one attempt is made to open it. The second lookup,
  // not the result of the open, decides whether to go on.
  ipcConnection* conn = ipc.findConnection(node->ipcHandler);
  if (conn == nullptr) {
    ipc.openConnection(node->ipcHandler);
    conn = ipc.findConnection(node->ipcHandler);
  }
  if (conn == nullptr) {
    debug_ui_print("command execution failed due to socket connection not established\n");
    return UI_OK;
  }
  int status = ipc.sendCommand(conn, text, cmdArgc, cmdArgv, cmdNegated);
  if (status != UI_OK) debug_ui_print("command execution failed (cause = %s)\n", debug_ui_status_string(status));
  return status;
}

// Reached when the words name a node with neither kind of handler, such as the first word of a
// longer command.
int listIncomplete(commandNode* node) {
  debug_ui_print("\nCommand not found.\n\n");
  debug_ui_print("The following subcommands are available under '%s':\n", node->cmdToken);
  debug_ui_pager(1);
  int status = debug_ui_tree_walk(node->subCmd, debug_ui_display_my_subcommands);
  debug_ui_pager(0);
  debug_ui_print("\n");
  if (status != UI_OK) debug_ui_print("tree walk failed (cause = %s)\n", debug_ui_status_string(status));
  return UI_OK;
}

// History gets the line as typed, while an external handler gets the text that went through the
// search. The line is stored before the handler runs, so a handler that prints the history finds
// its own line there. Requests for help are not stored, and a failed store does not stop the
// command.
int runResolved(const char* typed, const char* text, commandNode* node) {
  if (asksForHelp(cmdArgc, cmdArgv)) return showHelp(node);
  int status = debug_ui_hist_add_command(typed);
  if (status != UI_OK) debug_ui_print("command history addition failed (cause = %s)\n", debug_ui_status_string(status));
  if (node->handler != nullptr) {
    ui_trace(UI_TRACE_ENGINE, "  Invoking handler: %s\n", node->cmdToken);
    status = node->handler(cmdArgc, cmdArgv, cmdNegated, node);
    if (status != UI_OK) debug_ui_print("command execution failed (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }
  if (node->ipcHandler != nullptr) return handToHandler(text, node);
  return listIncomplete(node);
}

// Declared ahead because this function and notFound call each other.
int executeLine(char* line, bool recallAllowed);

// A line that names no command: a request for the whole list, or a history reference.
// A recalled line is executed without recalling again, so a remembered line that is
// itself a number or "!!" cannot recurse.
int notFound(const char* line, bool recallAllowed) {
  // A lone "?" lists the whole tree, yet the result stays UI_NOT_FOUND because no command was run.
  if (cmdArgc >= 1 && std::strcmp(cmdArgv[0], "?") == 0) {
    debug_ui_print("\n");
    int status = debug_ui_display_my_subcommands(nullptr);
    debug_ui_print("\n");
    if (status != UI_OK) debug_ui_print("error displaying subcommands (cause = %s)\n", debug_ui_status_string(status));
    return UI_NOT_FOUND;
  }
  ui_trace(UI_TRACE_ENGINE, "  Assuming user entered a history number\n");
  int status = UI_NOT_FOUND;
  if (recallAllowed) {
    if (const char* stored = debug_ui_hist_get_command(line)) {
      // The copy is needed twice over: executeLine blanks the line it is given, and adding to a
      // full history frees the oldest slot, which may be the very one recalled. What gets stored
      // again is the recalled text, not the "!!" or the number.
      char* again = ::strdup(stored);
      if (again == nullptr) {
        debug_ui_print("malloc failure.\n");
      } else {
        status = executeLine(again, false);
        std::free(again);
      }
    }
  }
  if (status == UI_NOT_FOUND) debug_ui_print("Command not found.\n");
  return status;
}

int executeLine(char* line, bool recallAllowed) {
  ui_trace_enter(kExecute);
  if (line == nullptr || line[0] == '\0') return UI_BAD_ARGS;
  char* text = ::strdup(line);
  if (text == nullptr) return UI_NO_MEMORY;
  ui_trace(UI_TRACE_ENGINE, "  Executing command '%s'\n", line);
  // A resolution that fails early leaves the argument vector alone; it must not keep
  // pointing into the text of an earlier line.
  cmdArgc = 0;
  cmdNegated = 0;
  commandNode* node = nullptr;
  // The search gets the address of text, so it may put another string in its place; from here on,
  // use and free text, not an earlier copy of the pointer.
  int status = debug_ui_tree_search_for_command(&text, 1, &node, &cmdArgc, cmdArgv, &cmdNegated);
  switch (status) {
    case UI_OK:
      status = runResolved(line, text, node);
      break;
    case UI_NOT_FOUND:
      status = notFound(line, recallAllowed);
      break;
    case UI_AMBIGUOUS:
      debug_ui_print("\n");
      debug_ui_print("Ambiguous command:\n");
      debug_ui_fuzzy_match_dump();
      debug_ui_print("\n");
      break;
    default:
      debug_ui_print("command search failed (cause = %s)\n", debug_ui_status_string(status));
      break;
  }
  // Empties the caller's buffer whatever the outcome, so callers that still need the line must
  // keep a copy.
  line[0] = '\0';
  // Freed only now because the argument words refer into this text while the handler runs.
  std::free(text);
  ui_trace_leave(kExecute, status);
  return status;
}

}  // namespace

int debug_ui_execute_command(char* line) { return executeLine(line, true); }

// ---- help and lists ----

int debug_ui_display_my_help_text(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_BAD_ARGS;
  debug_ui_pager(1);
  debug_ui_print("\n");
  if (node->helpText != nullptr) debug_ui_print("%s", node->helpText);
  debug_ui_print("\n");
  debug_ui_pager(0);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// Looks the command up on a copy, since the search takes a string it may change. A failed search
// is returned without a message, so the caller has to report it. Help text wins over the alias
// note when a node has both.
int debug_ui_display_help_for_command(const char* text) {
  ui_trace_enter(__func__);
  if (text == nullptr) return UI_BAD_ARGS;
  char* copy = ::strdup(text);
  if (copy == nullptr) return UI_INTERNAL;
  commandNode* node = nullptr;
  int status = debug_ui_tree_search_for_command(&copy, 0, &node, nullptr, nullptr, nullptr);
  if (status != UI_OK) {
    std::free(copy);
    return status;
  }
  if (node->helpText != nullptr) {
    status = debug_ui_display_my_help_text(node);
  } else if (node->aliasForCommand != nullptr) {
    debug_ui_print("\n");
    debug_ui_print("'%s' is an alias for '%s'.\n", text, node->aliasForCommand);
    debug_ui_print("\n");
  } else {
    debug_ui_print("\n");
    debug_ui_print("No help available for '%s'.\n", text);
    debug_ui_print("\n");
  }
  std::free(copy);
  ui_trace_leave(__func__, status);
  return status;
}

// Prints nothing for a node without a full command, but still returns UI_OK so that a walk over
// mixed nodes carries on. For an alias, the target is shown in place of the description.
int debug_ui_display_my_description(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_BAD_ARGS;
  if (node->fullCmd != nullptr) {
    debug_ui_print("  %s\n", node->fullCmd);
    if (node->aliasForCommand != nullptr) {
      debug_ui_print("      Alias for '%s'", node->aliasForCommand);
      debug_ui_print("\n");
    } else if (node->descr != nullptr) {
      // The format both pads and cuts to 55 characters, the same number as kDescrMax.
      debug_ui_print("      %-55.55s\n", node->descr);
      debug_ui_print("\n");
    }
  }
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// Prints the node, then hands the level below to the tree walk with itself as the visitor, so a
// command comes before the longer commands that begin with it. The recursion goes one level deeper
// per command word.
int debug_ui_tree_dump_subtree(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_OK;
  int status = debug_ui_display_my_description(node);
  if (status != UI_OK) {
    debug_ui_print("description print error (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }
  debug_ui_tree_walk(node->subCmd, debug_ui_tree_dump_subtree);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// Null stands for the whole tree; otherwise the node itself is listed along with what lies below
// it.
int debug_ui_display_my_subcommands(commandNode* node) {
  ui_trace_enter(__func__);
  debug_ui_pager(1);
  int status = node != nullptr ? debug_ui_tree_dump_subtree(node)
                               : debug_ui_tree_walk(uiState.treeRoot, debug_ui_tree_dump_subtree);
  debug_ui_pager(0);
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_fuzzy_match_dump() {
  ui_trace_enter(__func__);
  // The second bound keeps the loop inside the array should the count ever exceed its 20 slots.
  for (unsigned i = 0; i < uiState.fuzzyCount && i < static_cast<unsigned>(kFuzzySlots); ++i)
    debug_ui_print("  %s\n", uiState.fuzzyMatches[i]->cmdToken);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// Recurses through the tree walk: a node that is no alias but has subcommands passes each level
// below back to this function.
int debug_ui_display_my_alias(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_BAD_ARGS;
  if (node->aliasForCommand != nullptr) {
    debug_ui_print("  %s\n", node->fullCmd);
    debug_ui_print("      Alias for '%s'\n", node->aliasForCommand);
  } else if (node->subCmd != nullptr) {
    debug_ui_pager(1);
    debug_ui_tree_walk(node->subCmd, debug_ui_display_my_alias);
    debug_ui_pager(0);
  }
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// A null name lists the aliases of the whole tree. An unknown name, or a command that is no alias,
// is answered with a message and counts as UI_OK; other search results, such as an ambiguous name,
// go back to the caller unprinted.
int debug_ui_display_alias(const char* name) {
  ui_trace_enter(__func__);
  int status = UI_OK;
  if (name == nullptr) {
    debug_ui_pager(1);
    debug_ui_tree_walk(uiState.treeRoot, debug_ui_display_my_alias);
    debug_ui_pager(0);
  } else {
    char* copy = ::strdup(name);
    if (copy == nullptr) return UI_NO_MEMORY;
    commandNode* node = nullptr;
    status = debug_ui_tree_search_for_command(&copy, 0, &node, nullptr, nullptr, nullptr);
    std::free(copy);
    if (status != UI_OK && status != UI_NOT_FOUND) return status;
    if (status == UI_NOT_FOUND || node == nullptr || node->aliasForCommand == nullptr) {
      debug_ui_print("Alias '%s' not found.\n", name);
      status = UI_OK;
    } else {
      status = debug_ui_display_my_alias(node);
    }
  }
  ui_trace_leave(__func__, status);
  return status;
}

// ---- history ----

namespace {
// Can be called at any time and repeatedly: slots start out null, and freeing null does nothing.
void clearHistory() {
  for (char*& slot : uiState.historySlots) {
    std::free(slot);
    slot = nullptr;
  }
}
}  // namespace

int debug_ui_hist_init() {
  ui_trace_enter(__func__);
  clearHistory();
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_hist_cleanup() {
  ui_trace_enter(__func__);
  clearHistory();
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_hist_add_command(const char* text) {
  ui_trace_enter(__func__);
  if (text == nullptr) return UI_BAD_ARGS;
  char* copy = ::strdup(text);
  if (copy == nullptr) return UI_NO_MEMORY;
  ui_trace(UI_TRACE_ENGINE, "  Adding command '%s' to history\n", text);
  char** slots = uiState.historySlots;
  if (slots[kHistorySlots] != nullptr) {
    std::free(slots[1]);
    std::memmove(&slots[1], &slots[2], (kHistorySlots - 1) * sizeof slots[0]);
    slots[kHistorySlots] = nullptr;
  }
  int status = UI_INTERNAL;
  for (int k = 1; k <= kHistorySlots; ++k) {
    if (slots[k] == nullptr) {
      slots[k] = copy;
      status = UI_OK;
      break;
    }
  }
  if (status != UI_OK) std::free(copy);
  ui_trace_leave(__func__, status);
  return status;
}

// The result still belongs to the history and holds only until the next add or cleanup. "!!" picks
// the highest used slot. With an empty history, or for the number 0, slot stays 0 and the result
// is null.
const char* debug_ui_hist_get_command(const char* text) {
  ui_trace_enter(__func__);
  if (text == nullptr) return nullptr;
  int slot = 0;
  if (std::strcmp(text, "!!") == 0) {
    for (int k = kHistorySlots; k >= 1; --k) {
      if (uiState.historySlots[k] != nullptr) {
        slot = k;
        break;
      }
    }
  } else if (!is_history_number(text, &slot) || !in_range(slot, 0, kHistorySlots)) {
    return nullptr;
  }
  const char* stored = slot >= 1 ? uiState.historySlots[slot] : nullptr;
  ui_trace(UI_TRACE_ENGINE, "  '%s' resolves to '%s'\n", text, stored != nullptr ? stored : "");
  ui_trace_leave(__func__, stored != nullptr ? UI_OK : UI_NOT_FOUND);
  return stored;
}

// Accepts a number only in the form int_to_text would print, so "7" passes while "007" and "+7" do
// not.
int is_history_number(const char* text, int* value) {
  if (text == nullptr || value == nullptr) return 0;
  size_t len = ::strnlen(text, kTokenMax + 1);
  if (len > static_cast<size_t>(kTokenMax)) return 0;
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  // Checked conversion: a long run of digits is no number rather than a wrapped one.
  long long magnitude = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    magnitude = magnitude * 10 + (*p - '0');
    // Lets 2147483648 through so that INT_MIN can be read; the check after the loop refuses it
    // without a minus sign. Stopping here also keeps the next multiplication far inside long long.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return 0;
  }
  long long v = negative ? -magnitude : magnitude;
  if (v > INT_MAX) return 0;
  if (v != 0) {
    char buffer[4 * (kTokenMax + 1)];
    // The digits are right-aligned, so the text starts at the returned pointer and not at the
    // start of buffer.
    const char* canonical = int_to_text(static_cast<int>(v), buffer, sizeof buffer, 10);
    if (canonical == nullptr || std::strcmp(canonical, text) != 0) return 0;
  }
  *value = static_cast<int>(v);
  return 1;
}

// The number printed is the slot, which is what the user types to recall that line. An empty
// history gives UI_NOT_FOUND.
int debug_ui_display_command_history() {
  ui_trace_enter(__func__);
  int printed = 0;
  debug_ui_pager(1);
  for (int k = 1; k <= kHistorySlots; ++k) {
    if (uiState.historySlots[k] == nullptr) continue;
    debug_ui_print("  %3d  %s\n", k, uiState.historySlots[k]);
    ++printed;
  }
  debug_ui_pager(0);
  int status = printed > 0 ? UI_OK : UI_NOT_FOUND;
  ui_trace_leave(__func__, status);
  return status;
}

// ---- other programs ----

namespace {

// The program debug_ui_run_program waits for, or -1. Only the main thread runs
// programs; a shut-down on that thread reads it to end the program first.
pid_t g_runningProgram = -1;

// fork's own failures; any other failure of the spawn is the program's (it cannot be
// started), which a forked child would have reported as its exit status.
bool noProcess(int e) { return e == EAGAIN || e == ENOMEM || e == ENOSYS; }

constexpr int kProgramGraceMs = 500;

}  // namespace

int debug_ui_run_program(const char* commandLine) {
  if (commandLine == nullptr || std::strlen(commandLine) > kRunLineMax) return UI_BAD_ARGS;
  char line[kRunLineMax + 1];
  bounded_copy(line, commandLine, sizeof line);
  char* argv[kMaxTokens + 1] = {};
  int count = 0;
  if (debug_ui_parse_command_string(line, argv, &count) != UI_OK) return UI_OK;  // the child would only fail
  argv[count] = nullptr;

  plat::SpawnRequest req;
  req.path = argv[0];
  req.argv = argv;
  // The shell's own dispositions are not the program's: the signals that end the shell
  // end the program too (the mask is emptied by the spawn).
  req.defaults = plat::sigbit(plat::ZSIGALRM) | plat::sigbit(plat::ZSIGTERM) | plat::sigbit(plat::ZSIGQUIT) |
                  plat::sigbit(plat::ZSIGHUP) | plat::sigbit(plat::ZSIGINT);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = plat::spawn(req);
  if (pid < 0) return noProcess(errno) ? UI_EXEC_FAILED : UI_OK;
  g_runningProgram = pid;
  // A signal noted while the program runs is served now, not when it ends: the wait
  // also wakes on the shell's signal pipe. Serving it may end the shell, which ends the
  // program first (debug_ui_end_running_program).
  const ShellSeam& shell = shellSeam();
  for (;;) {
    int status = 0;
    pid_t r = plat::waitChild(pid, &status, shell.wakeFd);
    if (r == pid) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD) break;
      // No way to watch both: wait for the program alone rather than leave it behind.
      plat::waitChild(pid, &status);
      break;
    }
    shell.onWake(true);
  }
  g_runningProgram = -1;
  return UI_OK;
}

void debug_ui_end_running_program() {
  pid_t pid = g_runningProgram;
  if (pid <= 0) return;
  g_runningProgram = -1;
  int status = 0;
  if (plat::kill(pid, plat::ZSIGTERM) == 0 && plat::waitChild(pid, &status, -1, kProgramGraceMs) == pid) return;
  // It ignores the request or is slow to go: it goes anyway, and is reaped.
  ::kill(pid, SIGKILL);
  plat::waitChild(pid, &status);
}

int debug_ui_cmd_csh(int, char**, int, commandNode*) {
  ui_trace_enter(__func__);
  // Splits into three words, so sh is what gets executed here, and sh in turn looks up csh on its
  // PATH.
  debug_ui_run_program("/bin/sh -c csh");
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

}  // namespace tarnel
