// The debug shell's master plug-in file: its lines name commands files (two are laid
// out in the root, from the skeleton's) and the handler socket serving them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fuzzroot.h"
#include "tree.h"
#include "resolve.h"
#include "ui.h"

namespace {

constexpr char kCommands[] =
    "# object|verb|rest|description|help|alias\n"
    " |widget|spin|Spin the widget|Syntax: widget spin [speed]\n"
    "dhcp|show|stats|Show the stats|Syntax: show dhcp stats|sds\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  static bool laidOut = [] {
    fuzz::put("/etc/tarnel/widgetd.cmds", reinterpret_cast<const uint8_t*>(kCommands), sizeof kCommands - 1);
    fuzz::put("/usr/local/b.cmds", reinterpret_cast<const uint8_t*>(kCommands), 60);
    return true;
  }();
  (void)quiet;
  (void)laidOut;
  // The file names files to read: none may lead out of the fuzzer's root.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find("..") != std::string_view::npos) return 0;
  fuzz::put(tarnel::kMasterPluginFile, data, size);
  tarnel::debug_ui_process_config_file(tarnel::kMasterPluginFile, 0);
  tarnel::debug_ui_tree_destroy(&tarnel::uiState.treeRoot);
  tarnel::debug_ui_fuzzy_match_init();
  return 0;
}
