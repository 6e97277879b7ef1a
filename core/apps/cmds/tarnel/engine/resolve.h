// Resolution of typed lines: token search with exact and unique-prefix matching, the
// fuzzy-match table, negation, aliases and the text handed to external handlers.
#pragma once
#include "engine.h"

namespace tarnel {

// Alias expansions followed for one line; a deeper chain is taken for a loop.
constexpr int kAliasDepthMax = 16;

int debug_ui_fuzzy_match_init();
// Stores a candidate of the running prefix search: 1 when all 20 slots are taken.
int debug_ui_fuzzy_match_remember(commandNode* node);
// Walk callback of the prefix search: remembers the node when its token begins with
// the typed text; 0 stops the walk.
int debug_ui_tree_fuzzy_match_controller(commandNode* node, const char* typed);

// Looks a token up in one level: the equal token, else (allowPrefix) the only token it
// begins. 0 with *out, 3 ambiguous (candidates in the fuzzy-match table), 4 not found,
// 5 for an empty level or a missing argument.
int debug_ui_tree_search_for_token(commandNode* level, const char* token, int allowPrefix, commandNode** out);

// Resolves a line. *text must be a malloc'd string: it is split in place, and replaced
// (and the old one released) when an alias is followed or an external command's text
// is rebuilt; the argument words point into whatever *text holds on return. argc,
// argv (18 entries) and negated may be null.
int debug_ui_tree_search_for_command(char** text, int followAliases, commandNode** node, int* argc, char** argv,
                                     int* negated);

// 1 when the text resolves (aliases not followed) to an alias / to a command that is
// not an alias.
int debug_ui_is_this_an_alias(const char* text);
int debug_ui_is_this_a_nonalias_cmd(const char* text);

}  // namespace tarnel
