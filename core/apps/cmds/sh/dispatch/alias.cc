/*
 * Keeps the aliases in one growing array of name and value pairs, each text a heap copy that the
 * array owns. doAlias lists, shows, adds or replaces entries and doUnalias removes them;
 * runCommandLine asks findAlias before it looks for a builtin.
 */
#include "dispatch/alias.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "words/words.h"

namespace sh {
namespace {

Alias* g_aliases = nullptr;
int g_count = 0;
constexpr int kStep = 20;

// The pointer is good only until the array next grows or loses a row.
Alias* find(const char* name) {
  for (int i = 0; i < g_count; ++i)
    if (std::strcmp(g_aliases[i].name, name) == 0) return &g_aliases[i];
  return nullptr;
}

char* copy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (out) std::memcpy(out, text, n);
  return out;
}

}  // namespace

const Alias* findAlias(const char* name) { return find(name); }

int doAlias(int argc, char** argv) {
  if (argc == 1) {
    for (int i = 0; i < g_count; ++i) std::printf("%s\t%s\n", g_aliases[i].name, g_aliases[i].value);
    return 0;
  }
  if (argc == 2) {
    if (const Alias* a = find(argv[1])) std::printf("%s\n", a->value);
    else std::fprintf(stderr, "Alias \"%s\" is not defined\n", argv[1]);
    return 0;
  }
  // Aliases are looked up before builtins, so one with this name would hide the command itself.
  if (std::strcmp(argv[1], "alias") == 0) {
    std::fputs("Cannot alias \"alias\"\n", stderr);
    return -1;
  }
  char text[kLineMax + 1];
  if (!joinWords(argc - 2, argv + 2, text, sizeof text)) return -1;
  char* value = copy(text);
  if (value == nullptr) {
    std::fputs("No memory for alias value\n", stderr);
    return -1;
  }
  // The new value already exists here, so running out of memory leaves the old one in place.
  if (Alias* a = find(argv[1])) {
    std::free(a->value);
    a->value = value;
    return 0;
  }
  // Room is added 20 rows at a time, when the count is a multiple of 20: at 0 for 20 rows, at 20
  // for 40.
  if (g_count % kStep == 0) {
    Alias* grown = static_cast<Alias*>(std::realloc(g_aliases, sizeof(Alias) * (g_count + kStep)));
    if (grown == nullptr) {
      std::fputs("No memory for alias table\n", stderr);
      std::free(value);
      return -1;
    }
    g_aliases = grown;
  }
  char* name = copy(argv[1]);
  if (name == nullptr) {
    std::fputs("No memory for alias name\n", stderr);
    std::free(value);
    return -1;
  }
  g_aliases[g_count++] = Alias{name, value};
  return 0;
}

int doUnalias(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    Alias* a = find(argv[i]);
    if (a == nullptr) continue;
    std::free(a->name);
    std::free(a->value);
    *a = g_aliases[--g_count];
  }
  return 0;
}

}  // namespace sh
