// The debug shell's command engine: its records, status codes and lock.
//
// The engine is one module of plain functions over a few global records, shared by
// the main thread (start-up, one typed line at a time) and by the receive threads of
// the external-handler connections. Every entry into it holds engineLock(): the main
// loop while it executes one line (never while it waits for input), a receive thread
// while it handles one message. Functions below the entry points never take it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace tarnel {

// UI status codes: what every engine function and command handler returns.
enum : int {
  UI_OK = 0,
  UI_INTERNAL = 1,
  UI_EXEC_FAILED = 2,
  UI_AMBIGUOUS = 3,
  UI_NOT_FOUND = 4,
  UI_BAD_ARGS = 5,
  UI_NO_MEMORY = 6,
  UI_BAD_TOKEN = 7,
  UI_BAD_DESCR = 8,
  UI_BAD_HELP = 9,
  UI_DUPLICATE = 10,
  UI_BAD_ALIAS = 11,
  UI_INVALID = 12,
};

// The text of a status code ("unknown" for any other value).
const char* debug_ui_status_string(int code);

// Limits of the command language.
constexpr int kMaxTokens = 18;        // words of a command, arguments of a handler
constexpr int kTokenMax = 48;         // characters of one word
constexpr int kDescrMax = 55;         // characters of a description
constexpr int kHelpMax = 1024;        // characters of a help text
constexpr int kFuzzySlots = 20;       // candidates of one prefix search
constexpr int kHistorySlots = 20;     // remembered lines (slots 1..20)
constexpr int kPromptSize = 32;       // prompt text with its terminator
constexpr int kLineBufferSize = 888;  // the main loop's line buffer
constexpr int kPrintBufferSize = 2048;

struct commandNode;

// A built-in handler: argument count, the argument words after the command's path,
// the negated flag (0 or 1) and the command's own node; result a UI status code.
using uiHandler = int (*)(int argc, char** argv, int negated, commandNode* node);

// One token of a command; a level of the tree is an AVL tree of these, ordered by
// token without regard to letter case. The node owns every string it refers to.
struct commandNode {
  commandNode* left = nullptr;
  commandNode* right = nullptr;
  int balance = 0;  // height(right) - height(left)
  char* cmdToken = nullptr;
  char* fullCmd = nullptr;  // leaves only: the command as registered
  char* descr = nullptr;
  char* helpText = nullptr;
  int cmdLevel = 0;  // position of the token; -1 on search keys
  commandNode* subCmd = nullptr;
  char* aliasForCommand = nullptr;
  char* ipcHandler = nullptr;  // socket path of the external handler
  uiHandler handler = nullptr;
};

// One row of a command table; a row whose cmd is null ends the table.
struct commandTableEntry {
  const char* cmd;
  const char* descr;
  const char* help;
  const char* aliasFor;
  const char* ipcHandler;
  uiHandler handler;
};

struct uiStateRecord {
  commandNode* treeRoot = nullptr;
  commandNode* fuzzyMatches[kFuzzySlots] = {};
  unsigned fuzzyCount = 0;
  char* historySlots[kHistorySlots + 1] = {};  // slot 0 is never used
  FILE* pagerPipe = nullptr;
  int pagingEnabled = 0;
  int pagerDepth = 0;
};

extern uiStateRecord uiState;
extern char uiPrompt[kPromptSize];
// The argument vector of the command being executed, as resolution left it.
extern char* cmdArgv[kMaxTokens];
extern int cmdArgc;
extern int cmdNegated;
extern uint32_t uiTraceMask;
// Set once the external-handler connection table exists.
extern int ipcTableReady;

// The engine lock (see above).
std::mutex& engineLock();
using EngineLock = std::lock_guard<std::mutex>;

}  // namespace tarnel
