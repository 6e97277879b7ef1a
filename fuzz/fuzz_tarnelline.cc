// A typed line in the debug shell: the quoting tokenizer, then its resolution in the
// command tree of the built-in commands, plug-in commands and aliases (a chain and a
// loop among them), with aliases followed. Nothing is executed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdtext.h"
#include "fuzzroot.h"
#include "resolve.h"
#include "seams.h"
#include "tables.h"
#include "tree.h"
#include "ui.h"

namespace {

using namespace tarnel;

constexpr char kCommands[] =
    " |widget|spin|Spin the widget|Syntax: widget spin [speed]\n"
    " |widget|status|Show the widget|Syntax: widget status|ws\n"
    "dhcp|show|stats now|Show the stats|Syntax: show dhcp stats now\n";

// Registers name as an alias through the target argument alone; the name is passed in a writable
// copy, cut at 63 characters.
void alias(const char* name, const char* target) {
  char text[64];
  std::snprintf(text, sizeof text, "%s", name);
  debug_ui_register_command(text, nullptr, nullptr, target, nullptr, nullptr);
}

// Runs once per process: the tree built here serves every later input, and the entry point never
// rebuilds it.
bool setUp() {
  std::freopen("/dev/null", "w", stdout);
  fuzz::root();
  ShellSeam seam;
  seam.builtinTables = builtinCommandTables;
  debug_ui_set_shell(seam);
  if (debug_ui_init() != UI_OK) std::abort();
  // The size less one keeps the literal's closing NUL out of the file.
  fuzz::put("/usr/local/w.cmds", reinterpret_cast<const uint8_t*>(kCommands), sizeof kCommands - 1);
  debug_ui_loadIPC_commands("/usr/local/w.cmds", "/usr/tmp/widgetd");
  alias("sv", "show version");
  alias("chain", "sv");
  // These two name each other, so a lookup that follows aliases must stop by itself.
  alias("loop1", "loop2");
  alias("loop2", "loop1");
  alias("deep", "debug dhcp packet msgs");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  (void)ready;
  char line[kLineBufferSize];
  size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
  std::memcpy(line, data, n);
  line[n] = '\0';

  // The tokenizer gets its own copy, as its tokens point into the buffer it is given; line stays
  // whole for the lookups below.
  char words[kLineBufferSize];
  std::memcpy(words, line, n + 1);
  char* tokens[kMaxTokens];
  int count = 0;
  if (debug_ui_validate_command_string(words) == UI_OK &&
      debug_ui_parse_command_string(words, tokens, &count) == UI_OK) {
    if (count < 1 || count > kMaxTokens) __builtin_trap();
    for (int i = 0; i < count; ++i) {
      size_t len = std::strlen(tokens[i]);
      // Each token must start inside words and hold 1 to kTokenMax characters.
      if (tokens[i] < words || tokens[i] >= words + sizeof words || len < 1 || len > kTokenMax) __builtin_trap();
    }
    char* joined = nullptr;
    debug_ui_make_string_from_tokens(tokens, count, &joined);
    std::free(joined);
  }

  char* text = ::strdup(line);
  if (text == nullptr) return 0;
  commandNode* node = nullptr;
  // Both -1 values are out of range, so a successful search that leaves argc or negated unset
  // traps below.
  int argc = -1;
  char* argv[kMaxTokens] = {};
  int negated = -1;
  if (debug_ui_tree_search_for_command(&text, 1, &node, &argc, argv, &negated) == UI_OK &&
      (node == nullptr || argc < 0 || argc > kMaxTokens || (negated != 0 && negated != 1)))
    __builtin_trap();
  // The search was given the address of text, so this frees whichever pointer it left there.
  std::free(text);
  debug_ui_is_this_an_alias(line);
  debug_ui_is_this_a_nonalias_cmd(line);
  return 0;
}
