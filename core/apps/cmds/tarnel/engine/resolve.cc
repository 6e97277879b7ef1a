#include "resolve.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "avl.h"
#include "cmdtext.h"
#include "console.h"
#include "tree.h"

namespace tarnel {
namespace {

// Trace label naming the public entry point, since the work is done in resolveLine, where __func__
// would give a different name.
const char kResolve[] = "debug_ui_tree_search_for_command";

bool isUndebugPrefix(const char* word) {
  if (foldCase(static_cast<unsigned char>(word[0])) != 'u') return false;
  size_t len = std::strlen(word);
  return len >= 1 && len <= 7 && comparePrefixNoCase("undebug", word, len) == 0;
}

// The prefix search's walk: the post-order walk of the whole level with the fuzzy-match
// controller, except that it does not descend into a subtree that lies wholly before or
// after the tokens beginning with the typed text. Those subtrees hold no candidate, so
// the candidates, their order and a stopped walk's extra visits are the same as for the
// full walk, at the cost of a lookup instead of a pass over the level.
int fuzzyWalk(commandNode* node, const char* typed, size_t len) {
  if (node == nullptr) return 1;
  int c = comparePrefixNoCase(node->cmdToken, typed, len);
  // A token sorting after the prefix (c > 0) can have matches only on its left, one before it only
  // on its right, and a matching one on both sides. A stop below still visits this node, then
  // passes 0 upward.
  if ((c >= 0 && !fuzzyWalk(node->left, typed, len)) || (c <= 0 && !fuzzyWalk(node->right, typed, len))) {
    debug_ui_tree_fuzzy_match_controller(node, typed);
    return 0;
  }
  return debug_ui_tree_fuzzy_match_controller(node, typed);
}

// The prefix search's usual case in one descent: the typed token itself, or where the
// tokens that begin with it start (they follow it in the level's order, side by side).
// When exactly one does, the fuzzy-match table ends as the walk would leave it; when
// more do, the walk fills it, in its own order. Used while the engine is not traced,
// since the walk's visits show in the trace.
int searchOnce(commandNode* level, const char* token, commandNode** out) {
  commandNode* first = nullptr;  // the first token after the typed one
  commandNode* next = nullptr;   // the one after it, when it is an ancestor of first
  for (commandNode* n = level; n != nullptr;) {
    int c = compareNoCase(n->cmdToken, token);
    if (c == 0) {
      *out = n;
      return UI_OK;
    }
    if (c > 0) {
      next = first;
      first = n;
      n = n->left;
    } else {
      n = n->right;
    }
  }
  debug_ui_fuzzy_match_init();
  if (first == nullptr || !startsWithNoCase(first->cmdToken, token)) return UI_NOT_FOUND;
  if (first->right != nullptr)
    for (next = first->right; next->left != nullptr;) next = next->left;
  if (next != nullptr && startsWithNoCase(next->cmdToken, token)) {
    fuzzyWalk(level, token, std::strlen(token));
    if (uiState.fuzzyCount == 1) {
      *out = uiState.fuzzyMatches[0];
      return UI_OK;
    }
    return uiState.fuzzyCount > 1 ? UI_AMBIGUOUS : UI_NOT_FOUND;
  }
  debug_ui_fuzzy_match_remember(first);
  *out = first;
  return UI_OK;
}

// Replaces *text by joined, followed in the same block by copies of the argument words,
// which are re-pointed there: the words must outlive the text they were split from.
int rehome(char** text, char* joined, char** words, int from, int count) {
  // For joined "show version 5" with "5" as the one argument, len is 15 and extra 2, so the block
  // has 17 bytes and the argument's copy starts at offset 15.
  size_t len = std::strlen(joined) + 1;
  size_t extra = 0;
  for (int k = from; k < count; ++k) extra += std::strlen(words[k]) + 1;
  char* block = static_cast<char*>(std::realloc(joined, len + extra));
  if (block == nullptr) {
    // A failed realloc leaves joined allocated, and this function owns it on every path; *text
    // stays untouched.
    std::free(joined);
    return UI_NO_MEMORY;
  }
  char* at = block + len;
  for (int k = from; k < count; ++k) {
    size_t n = std::strlen(words[k]) + 1;
    std::memcpy(at, words[k], n);
    words[k] = at;
    at += n;
  }
  // Released only after the copying, because the argument words may still point into the old text.
  std::free(*text);
  *text = block;
  return UI_OK;
}

int resolveLine(char** text, int followAliases, commandNode** node, int* argcOut, char** argvOut, int* negated,
                int depth) {
  ui_trace_enter(kResolve);
  if (text == nullptr || *text == nullptr || node == nullptr) return UI_BAD_ARGS;
  if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  Searching for command '%s'\n", *text);
  char* words[kMaxTokens];
  int count = 0;
  int status = debug_ui_parse_command_string(*text, words, &count);
  if (status != UI_OK) {
    debug_ui_print("command parse error (cause = %s)\n", debug_ui_status_string(status));
    return status;
  }

  *node = nullptr;
  *negated = 0;
  commandNode* level = uiState.treeRoot;
  bool firstWasNo = false;
  int i = 0;
  while (i < count && level != nullptr) {
    commandNode* found = nullptr;
    if (i == 0 && compareNoCase(words[0], "no") == 0) {
      *negated = 1;
      firstWasNo = true;
      i = 1;
      continue;
    }
    if (i == 0 && isUndebugPrefix(words[0])) {
      status = debug_ui_tree_search_for_token(uiState.treeRoot, "debug", 1, &found);
      if (status != UI_OK) {
        *node = nullptr;
        *negated = 0;
        return status;
      }
      *node = found;
      level = found->subCmd;
      *negated = 1;
      i = 1;
      continue;
    }
    status = debug_ui_tree_search_for_token(level, words[i], 1, &found);
    if (status == UI_AMBIGUOUS) return status;
    if (status != UI_OK) {
      // Past the first command word, what does not resolve is an argument.
      if (i >= 2 || (i == 1 && !firstWasNo)) status = UI_OK;
      break;
    }
    *node = found;
    words[i] = found->cmdToken;
    level = found->subCmd;
    ++i;
  }

  if (followAliases && *node != nullptr && (*node)->aliasForCommand != nullptr) {
    if (depth >= kAliasDepthMax) return UI_BAD_ALIAS;
    char* target = ::strdup((*node)->aliasForCommand);
    if (target == nullptr) {
      debug_ui_print("malloc failure\n");
      status = UI_INTERNAL;
    } else {
      ui_trace(UI_TRACE_ENGINE, "  Resolving alias '%s'\n", target);
      if (i < count) {
        int s = debug_ui_make_string_from_tokens(words + i, count - i, &target);
        if (s != UI_OK) {
          debug_ui_print("command string construction error (cause = %s)\n", debug_ui_status_string(s));
          std::free(target);
          return s;
        }
      }
      // The expansion's own arguments replace ours; none when it fails early.
      int expandedCount = 0;
      status = resolveLine(&target, 1, node, &expandedCount, words, negated, depth + 1);
      count = expandedCount;
      i = 0;
      std::free(*text);
      *text = target;
    }
  } else if (*node != nullptr && (*node)->ipcHandler != nullptr) {
    char* joined = nullptr;
    int s = debug_ui_make_string_from_tokens(words, count, &joined);
    if (s == UI_OK) s = rehome(text, joined, words, i, count);
    if (s != UI_OK) {
      debug_ui_print("expanded command string build error (cause = %s)\n", debug_ui_status_string(s));
      return s;
    }
  }

  *argcOut = count - i;
  if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  argc = %d\n", count - i);
  for (int k = 0; k < count - i; ++k) {
    argvOut[k] = words[i + k];
    if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  argv[%d] = '%s'\n", k, argvOut[k]);
  }
  if (*node == nullptr) status = UI_NOT_FOUND;
  ui_trace_leave(kResolve, status);
  return status;
}

}  // namespace

int debug_ui_fuzzy_match_init() {
  ui_trace_enter(__func__);
  for (commandNode*& slot : uiState.fuzzyMatches) slot = nullptr;
  uiState.fuzzyCount = 0;
  ui_trace_leave(__func__, UI_OK);
  return UI_OK;
}

int debug_ui_fuzzy_match_remember(commandNode* node) {
  ui_trace_enter(__func__);
  if (node == nullptr) return UI_BAD_ARGS;
  int status = UI_INTERNAL;
  if (uiState.fuzzyCount < static_cast<unsigned>(kFuzzySlots)) {
    if (ui_tracing()) ui_trace(UI_TRACE_ENGINE, "  Remembering fuzzy search result '%s'.\n", node->cmdToken);
    uiState.fuzzyMatches[uiState.fuzzyCount++] = node;
    status = UI_OK;
  }
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_tree_fuzzy_match_controller(commandNode* node, const char* typed) {
  ui_trace_enter(__func__);
  if (node == nullptr || typed == nullptr) return 0;
  if (comparePrefixNoCase(node->cmdToken, typed, std::strlen(typed)) == 0) {
    int status = debug_ui_fuzzy_match_remember(node);
    if (status != UI_OK) {
      debug_ui_print("fuzzy match storage failed (cause = %s)\n", debug_ui_status_string(status));
      return 0;
    }
  }
  ui_trace_leave(__func__, UI_OK);
  return 1;
}

int debug_ui_tree_search_for_token(commandNode* level, const char* token, int allowPrefix, commandNode** out) {
  ui_trace_enter(__func__);
  if (level == nullptr || token == nullptr || out == nullptr) return UI_BAD_ARGS;
  if (ui_tracing())
    ui_trace(UI_TRACE_ENGINE, "  Searching for token '%s' in tree 0x%08" PRIxPTR "\n", token,
             reinterpret_cast<uintptr_t>(level));
  if (allowPrefix && (uiTraceMask & UI_TRACE_ENGINE) == 0) {
    int status = searchOnce(level, token, out);
    ui_trace_leave(__func__, status);
    return status;
  }
  // The key borrows the token: a search never allocates.
  commandNode key;
  key.cmdToken = const_cast<char*>(token);
  key.cmdLevel = -1;
  int status = UI_NOT_FOUND;
  if (commandNode* hit = avl_find(level, &key, debug_ui_node_compare)) {
    *out = hit;
    status = UI_OK;
  } else if (allowPrefix) {
    debug_ui_fuzzy_match_init();
    fuzzyWalk(level, token, std::strlen(token));
    if (uiState.fuzzyCount == 1) {
      *out = uiState.fuzzyMatches[0];
      status = UI_OK;
    } else if (uiState.fuzzyCount > 1) {
      status = UI_AMBIGUOUS;
    }
  }
  key.cmdToken = nullptr;
  ui_trace_leave(__func__, status);
  return status;
}

int debug_ui_tree_search_for_command(char** text, int followAliases, commandNode** node, int* argc, char** argv,
                                     int* negated) {
  int argcLocal = 0, negatedLocal = 0;
  char* argvLocal[kMaxTokens];
  return resolveLine(text, followAliases, node, argc ? argc : &argcLocal, argv ? argv : argvLocal,
                     negated ? negated : &negatedLocal, 0);
}

namespace {

// Resolves a copy of the text without following aliases: the node, or null.
commandNode* resolvesTo(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = ::strdup(text);
  if (copy == nullptr) return nullptr;
  commandNode* node = nullptr;
  int status = debug_ui_tree_search_for_command(&copy, 0, &node, nullptr, nullptr, nullptr);
  // Frees whatever copy holds by now, since resolving an external command replaces the string.
  std::free(copy);
  return status == UI_OK ? node : nullptr;
}

}  // namespace

int debug_ui_is_this_an_alias(const char* text) {
  ui_trace_enter(__func__);
  commandNode* node = resolvesTo(text);
  int result = node != nullptr && node->aliasForCommand != nullptr ? 1 : 0;
  ui_trace_leave(__func__, result);
  return result;
}

int debug_ui_is_this_a_nonalias_cmd(const char* text) {
  ui_trace_enter(__func__);
  commandNode* node = resolvesTo(text);
  int result = node != nullptr && node->aliasForCommand == nullptr ? 1 : 0;
  ui_trace_leave(__func__, result);
  return result;
}

}  // namespace tarnel
