/*
 * Stores the commands as a tree of AVL trees: the words of one level are one balanced tree, and a
 * node's subCmd is the root of the level for the next word. Registration and removal both walk a
 * command's path from uiState.treeRoot; one makes the nodes that are missing, with the command's
 * data on the last, the other deletes the last node with all below it and then prunes upwards.
 * Freeing goes round in a circle: destroying a level frees its nodes, and freeing a node destroys
 * the level below it.
 */
#include "tree.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "avl.h"
#include "cmdtext.h"
#include "console.h"
#include "resolve.h"

namespace tarnel {
namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The flag is set but not cleared here, so several copies can be made in a row and tested once. A
// null text gives null and is no failure.
char* copyOf(const char* s, bool* failed) {
  if (s == nullptr) return nullptr;
  char* c = ::strdup(s);
  if (c == nullptr) *failed = true;
  return c;
}

// A node and its token are one block, the token first and the node's search fields
// (links, balance, token pointer) right after it in the same cache line: a lookup
// reads the token of every node on its path, and on a large level each of those is a
// cache miss.
constexpr std::align_val_t kNodeAlign{64};

commandNode* allocateNode(const char* token) {
  size_t len = std::strlen(token) + 1;
  // Both forms keep the node aligned behind the token. "version" needs 8 bytes with its end mark
  // and gets 32; a token of 48 characters needs 49 and gets (49 + 63) / 64 * 64 = 64.
  size_t lead = len <= 32 ? 32 : (len + 63) / 64 * 64;
  void* block = ::operator new(lead + sizeof(commandNode), kNodeAlign, std::nothrow);
  if (block == nullptr) return nullptr;
  std::memcpy(block, token, len);
  commandNode* n = new (static_cast<char*>(block) + lead) commandNode();
  n->cmdToken = static_cast<char*>(block);
  return n;
}

// cmdToken is also the address of the whole block, so it must not be redirected or freed by
// itself, and it is read before the destructor runs. The strings and the level below are the
// caller's to release first.
void releaseNode(commandNode* n) {
  void* block = n->cmdToken;
  n->~commandNode();
  ::operator delete(block, kNodeAlign);
}

// The token is left out because it belongs to the node's block. Inner words hold null in these
// fields, which free accepts.
void releaseStrings(commandNode* n) {
  for (char** s : {&n->fullCmd, &n->descr, &n->helpText, &n->aliasForCommand, &n->ipcHandler}) {
    std::free(*s);
    *s = nullptr;
  }
}

bool leadsNowhere(const commandNode* n) {
  return n->subCmd == nullptr && n->handler == nullptr && n->aliasForCommand == nullptr && n->ipcHandler == nullptr;
}

const char* orNull(const char* s) { return s != nullptr ? s : "null"; }

}  // namespace

// Orders tokens without regard to case, so "SHOW" and "show" are equal and cannot both be in one
// level. A missing node or token gives AVL_BEFORE after a message.
int debug_ui_node_compare(const commandNode* a, const commandNode* b) {
  if (a == nullptr || b == nullptr) {
    debug_ui_print("*** compare error: null node argument(s).");
    return AVL_BEFORE;
  }
  if (a->cmdToken == nullptr || b->cmdToken == nullptr) {
    debug_ui_print("*** compare error: null command token(s).");
    return AVL_BEFORE;
  }
  int c = compareNoCase(a->cmdToken, b->cmdToken);
  return c < 0 ? AVL_BEFORE : c == 0 ? AVL_EQUAL : AVL_AFTER;
}

// Makes a node that owns copies of its strings, so the caller may free its own. The result pointer
// must be null on entry, which keeps a node already held from being lost, and is set on success
// alone.
int debug_ui_tree_new_node(const char* token, const char* fullCmd, const char* descr, const char* helpText,
                           int cmdLevel, const char* aliasFor, uiHandler handler, const char* ipcHandler,
                           commandNode** out) {
  ui_trace_enter(__func__);
  if (token == nullptr || out == nullptr || *out != nullptr) return UI_BAD_ARGS;
  commandNode* n = allocateNode(token);
  if (n == nullptr) return UI_NO_MEMORY;
  bool failed = false;
  n->fullCmd = copyOf(fullCmd, &failed);
  n->descr = copyOf(descr, &failed);
  n->helpText = copyOf(helpText, &failed);
  n->aliasForCommand = copyOf(aliasFor, &failed);
  n->ipcHandler = copyOf(ipcHandler, &failed);
  if (failed) {
    releaseStrings(n);
    releaseNode(n);
    return UI_NO_MEMORY;
  }
  if (n->descr != nullptr) {
    if (char* end = std::strchr(n->descr, '\n')) *end = '\0';
  }
  n->cmdLevel = cmdLevel;
  n->handler = handler;
  *out = n;
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// Does not unlink the node, so the caller must have taken it out of its level or be dropping the
// whole level. The level below goes before the node's block, because subCmd lies in that block.
int debug_ui_tree_free_node(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_OK;
  ui_trace(UI_TRACE_ENGINE, "  Freeing node for token '%s'\n", node->cmdToken);
  releaseStrings(node);
  int status = debug_ui_tree_destroy(&node->subCmd);
  releaseNode(node);
  ui_trace_leave(__func__, status);
  return status;
}

// An equal token in the level gives UI_DUPLICATE, and the node then still belongs to the caller,
// who must free it.
int debug_ui_tree_add_node(commandNode* node, commandNode** level) {
  ui_trace_enter(__func__);
  if (node == nullptr || level == nullptr) return UI_BAD_ARGS;
  ui_trace(UI_TRACE_ENGINE, "  Adding node for token '%s' to tree 0x%08" PRIxPTR "\n", node->cmdToken, addr(*level));
  int grew = 0;
  int status = avl_insert(level, node, &grew, debug_ui_node_compare) != nullptr ? UI_OK : UI_DUPLICATE;
  ui_trace_leave(__func__, status);
  return status;
}

// The key is compared by token and may be the very node in the tree, as when pruning. It is then
// freed here, so neither this function nor its caller may touch it afterwards.
int debug_ui_tree_rem_node(const commandNode* key, commandNode** level) {
  ui_trace_enter(__func__);
  if (key == nullptr || level == nullptr) return UI_BAD_ARGS;
  ui_trace(UI_TRACE_ENGINE, "  Removing node for token '%s' from tree 0x%08" PRIxPTR "\n", key->cmdToken,
           addr(*level));
  int shrunk = 0;
  commandNode* gone = avl_delete(level, key, &shrunk, debug_ui_node_compare);
  int status = gone != nullptr ? debug_ui_tree_free_node(gone) : UI_NOT_FOUND;
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_tree_destroy(commandNode** level) {
  ui_trace_enter(__func__);
  if (level == nullptr || *level == nullptr) return UI_OK;
  ui_trace(UI_TRACE_ENGINE, "  Destroying tree 0x%08" PRIxPTR "\n", addr(*level));
  // The walk frees the nodes it visits, so it must be done with a node's links before the visit.
  // An empty level returns early above, which ends the recursion at the leaves.
  int status = debug_ui_tree_walk(*level, debug_ui_tree_free_node);
  if (status == UI_OK)
    *level = nullptr;
  else
    debug_ui_print("tree walk failed (cause = %s)\n", debug_ui_status_string(status));
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_tree_generic_controller(commandNode* node, treeWalkFn fn) {
  ui_trace_enter(__func__);
  if (node == nullptr || fn == nullptr) return 0;
  // fn may free the node, so it is not used again after this call.
  int status = fn(node);
  ui_trace_leave(__func__, status);
  return status == UI_OK ? 1 : 0;
}

int debug_ui_tree_walk(commandNode* level, treeWalkFn fn) {
  ui_trace_enter(__func__);
  auto visit = [fn](commandNode* n) { return debug_ui_tree_generic_controller(n, fn); };
  avl_walk(level, visit);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

// A node stays if it has words below it or a handler, alias or IPC handler. Once stat of "show ipc
// stat" is gone, ipc has none of these and is removed, while show stays if it has other commands.
int debug_ui_tree_prune(commandNode* node, commandNode** level) {
  ui_trace_enter(__func__);
  if (node == nullptr || level == nullptr || *level == nullptr) return UI_BAD_ARGS;
  int status = leadsNowhere(node) ? debug_ui_tree_rem_node(node, level) : UI_OK;
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_register_command(char* command, const char* descr, const char* helpText, const char* aliasFor,
                              uiHandler handler, const char* ipcHandler) {
  ui_trace_enter(__func__);
  if (command == nullptr) return UI_BAD_ARGS;
  if (aliasFor == nullptr && handler == nullptr && ipcHandler == nullptr) return UI_BAD_ARGS;
  // Counting stops one past the limit, so 56 stands for any longer text and is refused, as is 0;
  // null means no description.
  if (descr != nullptr && !in_range(static_cast<int>(::strnlen(descr, kDescrMax + 1)), 1, kDescrMax))
    return UI_BAD_DESCR;
  if (helpText != nullptr && !in_range(static_cast<int>(::strnlen(helpText, kHelpMax + 1)), 1, kHelpMax))
    return UI_BAD_HELP;
  ui_trace(UI_TRACE_ENGINE, "  Registering command '%s'\n", command);
  // Copied before the parser gets the writable text, so the leaf can keep the command as it was
  // given.
  char* fullCmd = ::strdup(command);
  if (fullCmd == nullptr) return UI_NO_MEMORY;

  char* tokens[kMaxTokens];
  int count = 0;
  int status = debug_ui_parse_command_string(command, tokens, &count);
  if (status != UI_OK) {
    debug_ui_print("command parse error (cause = %s)\n", debug_ui_status_string(status));
    std::free(fullCmd);
    return status;
  }
  // Checked for all words before the first node is made, so a bad last word leaves no half-built
  // path.
  for (int i = 0; i < count; ++i) {
    ui_trace(UI_TRACE_ENGINE, "  cmdTokens[%d] = '%s'\n", i, tokens[i]);
    if (!in_range(static_cast<int>(std::strlen(tokens[i])), 1, kTokenMax)) {
      std::free(fullCmd);
      return UI_BAD_TOKEN;
    }
  }

  // Points at the link that holds the current level, so an insertion that changes the level's root
  // updates treeRoot or the parent's subCmd directly.
  commandNode** level = &uiState.treeRoot;
  for (int i = 0; i < count; ++i) {
    commandNode* found = nullptr;
    // A word that exists is used as it is, even the last one, so a repeated command succeeds and
    // changes nothing.
    if (debug_ui_tree_search_for_token(*level, tokens[i], 0, &found) == UI_OK) {
      level = &found->subCmd;
      continue;
    }
    bool leaf = i == count - 1;
    ui_trace(UI_TRACE_ENGINE, leaf ? "  Making new leaf node for '%s' token\n" : "  Making non-leaf node for '%s' token\n",
             tokens[i]);
    commandNode* made = nullptr;
    status = leaf ? debug_ui_tree_new_node(tokens[i], fullCmd, descr, helpText, i, aliasFor, handler, ipcHandler, &made)
                  : debug_ui_tree_new_node(tokens[i], nullptr, nullptr, nullptr, i, nullptr, nullptr, nullptr, &made);
    if (status != UI_OK) {
      debug_ui_print("node creation failure (cause = %s)\n", debug_ui_status_string(status));
      std::free(fullCmd);
      return UI_INTERNAL;
    }
    status = debug_ui_tree_add_node(made, level);
    if (status != UI_OK) {
      debug_ui_print("node addition failure (cause = %s)\n", debug_ui_status_string(status));
      debug_ui_tree_free_node(made);
      std::free(fullCmd);
      return UI_INTERNAL;
    }
    level = &made->subCmd;
  }
  std::free(fullCmd);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_deregister_command(const char* command) {
  ui_trace_enter(__func__);
  if (command == nullptr) return UI_BAD_ARGS;
  char* copy = ::strdup(command);
  if (copy == nullptr) return UI_NO_MEMORY;
  ui_trace(UI_TRACE_ENGINE, "  Deregistering command '%s'\n", command);
  char* tokens[kMaxTokens];
  int count = 0;
  int status = debug_ui_parse_command_string(copy, tokens, &count);
  if (status != UI_OK) {
    debug_ui_print("command parse error (cause = %s)\n", debug_ui_status_string(status));
    std::free(copy);
    return status;
  }
  ui_trace(UI_TRACE_ENGINE, "  tokenCount = %d\n", count);

  // The path's nodes and the levels they lie in, so the inner words can be pruned.
  commandNode* nodes[kMaxTokens];
  commandNode** levels[kMaxTokens];
  int found = 0;
  bool missing = false;
  commandNode** level = &uiState.treeRoot;
  // Can end early in two ways: an unknown word in a level sets missing, an empty level does not.
  // With "show version" registered, "show bogus" is not found, but "show version extra" is simply
  // nothing to do.
  while (found < count && *level != nullptr) {
    commandNode* n = nullptr;
    if (debug_ui_tree_search_for_token(*level, tokens[found], 0, &n) != UI_OK) {
      missing = true;
      break;
    }
    nodes[found] = n;
    levels[found] = level;
    ++found;
    level = &n->subCmd;
  }

  if (found < count) {
    status = missing ? UI_NOT_FOUND : UI_OK;
  } else {
    status = debug_ui_tree_rem_node(nodes[found - 1], levels[found - 1]);
    if (status != UI_OK) {
      debug_ui_print("node removal failure (cause = %s)\n", debug_ui_status_string(status));
      std::free(copy);
      return status;
    }
    // Goes from the bottom up because levels[i] lies inside nodes[i - 1]: freeing the upper node
    // first would leave the link in freed memory. A word also has nothing below it only once the
    // lower ones are gone.
    for (int i = found - 2; i >= 0; --i) {
      status = debug_ui_tree_prune(nodes[i], levels[i]);
      if (status != UI_OK) {
        debug_ui_print("node prune failure (cause = %s)\n", debug_ui_status_string(status));
        std::free(copy);
        return status;
      }
    }
  }
  std::free(copy);
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_init_user_commands(const commandTableEntry* table) {
  ui_trace_enter(__func__);
  if (table == nullptr) return UI_BAD_ARGS;
  // A row without a command ends the table. On a failure the rows before it stay registered.
  for (const commandTableEntry* row = table; row->cmd != nullptr; ++row) {
    // Registration parses in the text it gets, so the row's own strings are copied; row->cmd is
    // still whole for the message below.
    char* cmd = ::strdup(row->cmd);
    char* alias = row->aliasFor != nullptr ? ::strdup(row->aliasFor) : nullptr;
    if (cmd == nullptr || (row->aliasFor != nullptr && alias == nullptr)) {
      std::free(cmd);
      std::free(alias);
      debug_ui_print("malloc failure\n");
      return UI_NO_MEMORY;
    }
    int status = debug_ui_register_command(cmd, row->descr, row->help, alias, row->handler, row->ipcHandler);
    std::free(cmd);
    std::free(alias);
    if (status != UI_OK) {
      debug_ui_print("'%s' registration error (cause = %s)\n", row->cmd, debug_ui_status_string(status));
      ui_trace_leave(__func__, status);
      return status;
    }
  }
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

void debug_ui_dump_node(const commandNode* node) {
  if (node == nullptr) {
    debug_ui_print("No node to display\n");
    return;
  }
  // The null case has already returned, so the section opened here is closed again at the end.
  debug_ui_pager(1);
  debug_ui_print("   ====== begin node dump == 0x%08" PRIxPTR " ========================\n", addr(node));
  debug_ui_print("     cmdToken        = %s\n", orNull(node->cmdToken));
  debug_ui_print("     fullCmd         = %s\n", orNull(node->fullCmd));
  debug_ui_print("     descr           = %s\n", orNull(node->descr));
  debug_ui_print("     helpText        = %s\n", orNull(node->helpText));
  debug_ui_print("     cmdLevel        = %d\n", node->cmdLevel);
  debug_ui_print("     subCmd          = 0x%08" PRIxPTR "\n", addr(node->subCmd));
  debug_ui_print("     &subCmd         = 0x%08" PRIxPTR "\n", addr(&node->subCmd));
  debug_ui_print("     aliasForCommand = %s\n", orNull(node->aliasForCommand));
  debug_ui_print("     handler         = 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(node->handler));
  debug_ui_print("     node->left    = 0x%08" PRIxPTR "\n", addr(node->left));
  debug_ui_print("     node->right   = 0x%08" PRIxPTR "\n", addr(node->right));
  debug_ui_print("     node->balance = %d\n", node->balance);
  debug_ui_print("   ====== end node dump ========================================\n");
  debug_ui_pager(0);
}

int debug_ui_cmd_dump_node(int argc, char** argv, int, commandNode*) {
  ui_trace_enter(__func__);
  if (argc <= 0) {
    ui_trace_leave(__func__, UI_OK);
    return UI_OK;
  }
  char* text = nullptr;
  int status = debug_ui_make_string_from_tokens(argv, argc, &text);
  if (status != UI_OK) return status;
  commandNode* found = nullptr;
  status = debug_ui_tree_search_for_command(&text, 0, &found, nullptr, nullptr, nullptr);
  debug_ui_print("\n");
  // A failed search is shown as "No node to display", and the command itself still succeeds.
  debug_ui_dump_node(status == UI_OK ? found : nullptr);
  debug_ui_print("\n");
  std::free(text);
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

}  // namespace tarnel
