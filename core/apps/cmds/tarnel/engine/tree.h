// The command tree: nodes, levels, and the registration and removal of command paths.
#pragma once
#include "engine.h"

namespace tarnel {

// Token order without regard to letter case: 0 when a sorts before b, 1 when equal,
// 2 when after (0, with a message, for a missing node or token).
int debug_ui_node_compare(const commandNode* a, const commandNode* b);

// A node with copies of the given strings (the description cut at its first line
// end); 5 when token or out is missing or *out already holds a node, 6 when memory
// runs out (*out stays empty).
int debug_ui_tree_new_node(const char* token, const char* fullCmd, const char* descr, const char* helpText,
                           int cmdLevel, const char* aliasFor, uiHandler handler, const char* ipcHandler,
                           commandNode** out);
// Releases a node, its strings and every command below it.
int debug_ui_tree_free_node(commandNode* node);
// Adds a node to a level: 10 when its token is already there (the caller keeps it).
int debug_ui_tree_add_node(commandNode* node, commandNode** level);
// Removes and releases the node of the key's token: 4 when there is none.
int debug_ui_tree_rem_node(const commandNode* key, commandNode** level);
// Releases every node of a level and empties it.
int debug_ui_tree_destroy(commandNode** level);
// Calls fn for every node of a level (post-order) until one returns nonzero; 0.
using treeWalkFn = int (*)(commandNode* node);
// Walk callback: calls fn(node); 0 (stop) when fn fails or an argument is missing.
int debug_ui_tree_generic_controller(commandNode* node, treeWalkFn fn);
int debug_ui_tree_walk(commandNode* level, treeWalkFn fn);
// Removes the node from its level when it leads nowhere any more.
int debug_ui_tree_prune(commandNode* node, commandNode** level);

// Registers a command (its text is split in place); see the registration limits.
int debug_ui_register_command(char* command, const char* descr, const char* helpText, const char* aliasFor,
                              uiHandler handler, const char* ipcHandler);
// Removes a command and every command below it, and the inner words left empty.
int debug_ui_deregister_command(const char* command);
// Registers every row of a table, stopping at the first failure.
int debug_ui_init_user_commands(const commandTableEntry* table);

void debug_ui_dump_node(const commandNode* node);
// Handler form: resolves the argument words (aliases not followed) and dumps the node.
int debug_ui_cmd_dump_node(int argc, char** argv, int negated, commandNode* node);

}  // namespace tarnel
