#include "builtins/table.h"

#include <cstring>

#include "input/input.h"
#include "program/shell.h"
#include "vars/vars.h"

namespace sh {
namespace {

#define LF "\n"

const char* const kExitHelp[] = {"exit will terminate the current shell process" LF, nullptr};
const char* const kSetHelp[] = {"set shell variables" LF, nullptr};
const char* const kUnsetHelp[] = {"unset shell variables" LF, nullptr};
const char* const kSourceHelp[] = {"source will open the file specified and process it as " LF,
                                   "a series of shell commands in the current shell" LF, nullptr};

const Builtin kTable[] = {
    {"exit", "", kExitHelp, doExit, 1, 2},
    {"logout", "", kExitHelp, doExit, 1, 1},
    {"quit", "", kExitHelp, doExit, 1, 1},
    {"set", "[-r] var = value", kSetHelp, doSet, 1, 5},
    {"unset", "var", kUnsetHelp, doUnset, 2, 128},
    {".", "filename", kSourceHelp, doSource, 2, 2},
    {"source", "filename", kSourceHelp, doSource, 2, 2},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace

const Builtin* builtinTable() { return kTable; }

const Builtin* findBuiltin(const char* name) {
  for (const Builtin* b = kTable; b->name != nullptr; ++b)
    if (std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

}  // namespace sh
