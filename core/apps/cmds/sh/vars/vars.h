// The shell's own variables: a list sorted by name, some read-only. Lookups fall back to
// the environment, so every environment variable reads like a shell variable.
#pragma once
#include <cstdint>

namespace sh {

constexpr int kVarNameMax = 19;    // names made by `set`
constexpr int kVarValueMax = 255;
constexpr int kVarsMax = 64;
constexpr int32_t kVarReadOnly = 1;

struct ShVar {
  ShVar* prev;
  ShVar* next;
  int32_t flags;
  char name[24];
  char* value;          // inlineValue or a heap block owned by the variable
  char inlineValue[8];  // values of up to 7 characters
};

ShVar* findVar(const char* name);
// value may be null (the empty value). quiet suppresses every message. 0 or -1.
int setVar(const char* name, const char* value, bool readOnly, bool quiet);
int unsetVar(const char* name, bool quiet);
// The shell variable's value, else the environment's, else null ("Undefined variable"
// unless quiet).
const char* getVar(const char* name, bool quiet);
bool isVarSet(const char* name);
bool validVarName(const char* name);
void listVars();
// The first variable in name order (tests walk the list).
const ShVar* firstVar();
int varCount();
// Removes every variable (tests start afresh).
void clearVars();

int doSet(int argc, char** argv);
int doUnset(int argc, char** argv);

}  // namespace sh
