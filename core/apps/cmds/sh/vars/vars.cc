/*
 * Keeps the shell's variables in one doubly linked list in byte order of their names, with at most
 * kVarsMax entries. A value of up to 7 characters sits inside its record and a longer one in a
 * heap block that the record owns; the value pointer shows which is in use. Setting and unsetting
 * look only at this list and respect read-only entries, while getVar and isVarSet go on to the
 * environment. doSet and doUnset put the command syntax on top.
 */
#include "vars/vars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sh {
namespace {

ShVar* g_head = nullptr;
ShVar* g_tail = nullptr;
int g_count = 0;

void say(bool quiet, const char* fmt, const char* arg = nullptr) {
  if (quiet) return;
  std::fprintf(stderr, fmt, arg);
}

// Leaves value on the empty inline text, so a record in the list never has a null value and can be
// written again at once.
void freeValue(ShVar* v) {
  if (v->value != nullptr && v->value != v->inlineValue) std::free(v->value);
  v->value = v->inlineValue;
  v->inlineValue[0] = '\0';
}

void linkVar(ShVar* v) {
  if (g_head == nullptr || std::strcmp(v->name, g_head->name) < 0) {
    v->prev = nullptr;
    v->next = g_head;
    if (g_head) g_head->prev = v;
    g_head = v;
    if (g_tail == nullptr) g_tail = v;
    return;
  }
  ShVar* at = g_head;
  while (at->next != nullptr && std::strcmp(v->name, at->next->name) >= 0) at = at->next;
  v->prev = at;
  v->next = at->next;
  if (at->next) at->next->prev = v;
  else g_tail = v;
  at->next = v;
}

void unlinkVar(ShVar* v) {
  if (v->prev) v->prev->next = v->next;
  else g_head = v->next;
  if (v->next) v->next->prev = v->prev;
  else g_tail = v->prev;
  v->prev = v->next = nullptr;
}

// Takes no notice of the read-only flag, so unsetVar has to check it first.
void dropVar(ShVar* v) {
  unlinkVar(v);
  freeValue(v);
  std::free(v);
  --g_count;
}

}  // namespace

ShVar* findVar(const char* name) {
  for (ShVar* v = g_head; v != nullptr; v = v->next)
    if (std::strcmp(v->name, name) == 0) return v;
  return nullptr;
}

int setVar(const char* name, const char* value, bool readOnly, bool quiet) {
  size_t len = value ? std::strlen(value) : 0;
  if (len > kVarValueMax) {
    say(quiet, "set: Variable value too long\n");
    return -1;
  }
  // A name that does not fit the record is refused, never cut into another name.
  if (std::strlen(name) >= sizeof(ShVar::name)) {
    say(quiet, "set: Syntax error\n");
    return -1;
  }
  if (ShVar* v = findVar(name)) {
    if (v->flags & kVarReadOnly) {
      say(quiet, "set: $%s is read-only\n", name);
      return -1;
    }
    if (len == 0) {
      freeValue(v);
      return 0;
    }
    // A text no longer than the old one, or under 8 characters, fits where the value is now. Going
    // from 7 to 8 characters needs 9 bytes with the terminator and so a heap block.
    if (len > std::strlen(v->value) && len >= sizeof v->inlineValue) {
      // The new block is had before the old one goes, so a failure keeps the old value.
      char* block = static_cast<char*>(std::malloc(len + 1));
      if (block == nullptr) {
        say(quiet, "Not enough memory\n");
        return -1;
      }
      freeValue(v);
      v->value = block;
    }
    std::memcpy(v->value, value, len + 1);
    return 0;
  }
  if (g_count >= kVarsMax) {
    say(quiet, "set: Too many variables\n");
    return -1;
  }
  // The zeroed record already holds an empty inline value, so a null value needs no copy below.
  ShVar* v = static_cast<ShVar*>(std::calloc(1, sizeof(ShVar)));
  if (v == nullptr) {
    say(quiet, "set: Not enough memory\n");
    return -1;
  }
  std::memcpy(v->name, name, std::strlen(name) + 1);
  v->value = v->inlineValue;
  if (len >= sizeof v->inlineValue) {
    v->value = static_cast<char*>(std::malloc(len + 1));
    if (v->value == nullptr) {
      say(quiet, "Not enough memory\n");
      std::free(v);
      return -1;
    }
  }
  if (value) std::memcpy(v->value, value, len + 1);
  v->flags = readOnly ? kVarReadOnly : 0;
  linkVar(v);
  ++g_count;
  return 0;
}

int unsetVar(const char* name, bool quiet) {
  ShVar* v = findVar(name);
  if (v == nullptr) return -1;
  if (v->flags & kVarReadOnly) {
    say(quiet, "unset: $%s is read-only\n", name);
    return -1;
  }
  dropVar(v);
  return 0;
}

// The result points into the record or the environment, so it must be used or copied before that
// variable changes.
const char* getVar(const char* name, bool quiet) {
  if (ShVar* v = findVar(name)) return v->value;
  if (const char* e = std::getenv(name)) return e;
  say(quiet, "%s: Undefined variable\n", name);
  return nullptr;
}

bool isVarSet(const char* name) { return findVar(name) != nullptr || std::getenv(name) != nullptr; }

bool validVarName(const char* name) {
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    char c = name[n];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  // This is stricter than setVar, which accepts a name of up to 23 characters because that still
  // fits the record.
  return n <= kVarNameMax;
}

void listVars() {
  for (ShVar* v = g_head; v != nullptr; v = v->next)
    std::printf(std::strlen(v->name) >= 8 ? "%s\t%s\n" : "%s\t\t%s\n", v->name, v->value);
}

const ShVar* firstVar() { return g_head; }
int varCount() { return g_count; }

void clearVars() {
  while (g_head) dropVar(g_head);
}

int doSet(int argc, char** argv) {
  if (argc == 1) {
    listVars();
    return 0;
  }
  int at = 1;
  bool readOnly = false;
  if (std::strncmp(argv[1], "-r", 2) == 0) {
    readOnly = true;
    ++at;
  }
  int left = argc - at;
  if (left == 1 && validVarName(argv[at])) return setVar(argv[at], nullptr, readOnly, false);
  // The equals sign must be a word of its own: "set -r a = b" leaves 3 words here, while "set a=b"
  // leaves one, which validVarName rejects.
  if (left == 3 && validVarName(argv[at]) && std::strcmp(argv[at + 1], "=") == 0)
    return setVar(argv[at], argv[at + 2], readOnly, false);
  std::fputs("set: Syntax error\n", stderr);
  return -1;
}

// A refused or unknown name does not stop the rest, and the result is 0 regardless.
int doUnset(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) unsetVar(argv[i], false);
  return 0;
}

}  // namespace sh
