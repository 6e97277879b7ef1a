// kldstat: the phone's loaded kernel modules. The list is the phone's usual set; each
// -v (the debug shell may glue several together, "-v-v") adds the modules each file
// contains.
#include <cstdio>
#include <cstring>

#include "zel/procentry.h"

namespace {

struct Module {
  int refs;
  unsigned address, size;
  const char* file;
  const char* contains[3];
};

const Module kModules[] = {
    {6, 0x80000000u, 0x1c8000u, "kernel", {"gelmarn", "fosmarn", "dulmarn"}},
    {1, 0x801c8000u, 0x2a000u, "ethport.ko", {"ethport", "ethswitch", nullptr}},
    {1, 0x801f2000u, 0x18000u, "dspdrv.ko", {"dspdrv", nullptr, nullptr}},
    {1, 0x8020a000u, 0xe000u, "kbdled.ko", {"kbd", "led", nullptr}},
};

// True when the word is made of dashes and v's only, with at least one v.
bool verboseWord(const char* w) {
  if (w[0] != '-') return false;
  bool any = false;
  for (const char* p = w; *p != '\0'; ++p) {
    if (*p == 'v')
      any = true;
    else if (*p != '-')
      return false;
  }
  return any;
}

}  // namespace

namespace kldstat {

int main(int argc, char** argv, char**) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (!verboseWord(argv[i])) {
      std::fprintf(stderr, "usage: %s [-v]\n", zel::__progname);
      return 1;
    }
    verbose = true;
  }
  std::printf("Id Refs Address    Size     Name\n");
  int id = 1;
  for (const Module& m : kModules) {
    std::printf("%2d %4d 0x%08x %-8x %s\n", id, m.refs, m.address, m.size, m.file);
    if (verbose) {
      std::printf("\tContains modules:\n\t\tId Name\n");
      for (int k = 0; k < 3 && m.contains[k] != nullptr; ++k) std::printf("\t\t%2d %s\n", id * 10 + k, m.contains[k]);
    }
    ++id;
  }
  return 0;
}

}  // namespace kldstat

ZEL_PROGRAM("kldstat", kldstat::main)
