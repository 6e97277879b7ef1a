// A plug-in commands file as the debug shell loads it into its command tree: whatever
// the file holds, every command it registered resolves back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdtext.h"
#include "fuzzroot.h"
#include "resolve.h"
#include "tree.h"
#include "ui.h"

namespace {

using namespace tarnel;

// A first word "no" or a prefix of "undebug" is the negation, never a command word.
bool negationWord(const commandNode* top) {
  const char* w = top->cmdToken;
  size_t n = std::strlen(w);
  return compareNoCase(w, "no") == 0 || (n <= 7 && comparePrefixNoCase(w, "undebug", n) == 0);
}

// top: the node of the command's first word above this level, null on the first level.
void resolvesToItself(const commandNode* node, const commandNode* top) {
  if (node == nullptr) return;
  const commandNode* first = top != nullptr ? top : node;
  resolvesToItself(node->left, top);
  resolvesToItself(node->right, top);
  resolvesToItself(node->subCmd, first);
  if (node->fullCmd == nullptr || negationWord(first)) return;
  char* text = ::strdup(node->fullCmd);
  if (text == nullptr) return;
  commandNode* found = nullptr;
  int argc = -1;
  int status = debug_ui_tree_search_for_command(&text, 0, &found, &argc, nullptr, nullptr);
  if (status != UI_OK || found != node || argc != 0) __builtin_trap();
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  fuzz::put("/usr/local/f.cmds", data, size);
  debug_ui_loadIPC_commands("/usr/local/f.cmds", "/usr/tmp/handler");
  resolvesToItself(uiState.treeRoot, nullptr);
  debug_ui_tree_destroy(&uiState.treeRoot);
  debug_ui_fuzzy_match_init();
  return 0;
}
