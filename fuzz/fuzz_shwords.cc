// The shell's reading of a typed line: word splitting with quotes and `$` forms, and
// wildcard matching, checked against the C library's fnmatch where both read a
// pattern the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>

#include "fuzzroot.h"
#include "vars/vars.h"
#include "words/words.h"

namespace {

// True when the pattern has only bracket classes that list plain characters; a range, negation,
// escape or nested bracket inside one makes it false, and the comparison with fnmatch is skipped.
bool plainClasses(const std::string& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      // Steps over the escaped character, so "\[" opens no class; a trailing backslash has nothing
      // to escape.
      if (++i == p.size()) return false;
      continue;
    }
    if (p[i] != '[') continue;
    // In "[]a]" the first "]" is at i + 1, which counts as an empty class and is refused.
    size_t close = p.find(']', i + 1);
    if (close == std::string::npos || close == i + 1) return false;
    for (size_t k = i + 1; k < close; ++k)
      if (std::strchr("-!^\\[", p[k])) return false;
    i = close;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    fuzz::root();
    sh::setVar("status", "0", false, true);
    sh::setVar("v", "a value", false, true);
    return true;
  }();
  (void)once;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Both calls below take C strings, which a NUL would cut short.
  if (text.find('\0') != std::string::npos) return 0;
  std::string line = text.substr(0, 300);
  int argc = 0;
  char** argv = nullptr;
  if (sh::splitCommandLine(line.c_str(), &argc, &argv)) {
    if (argc < 0 || argc > sh::kMaxWords || argv[argc] != nullptr) std::abort();
    for (int i = 0; i < argc; ++i) (void)std::strlen(argv[i]);
  }
  size_t bar = text.find('|');
  if (bar == std::string::npos) return 0;
  std::string name = text.substr(0, bar), pattern = text.substr(bar + 1);
  int ours = sh::globMatch(name.c_str(), pattern.c_str());
  // fnmatch returns 0 on a match, so it is turned into 1 or 0: "ab|a*" must give 1.
  if (plainClasses(pattern) && ours != (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ? 1 : 0)) std::abort();
  return 0;
}
