// The manufacturing record as any file may hold it, from memory: decoded, encoded back
// unchanged, and printed with its key dumps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zel/fabxinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  zel::t_fabxInfo rec;
  zel::decodeFabxInfo(&rec, data, size);
  size_t held = size < zel::kFabxInfoSize ? size : zel::kFabxInfoSize;
  uint8_t again[zel::kFabxInfoSize];
  zel::encodeFabxInfo(rec, again);
  if (std::memcmp(again, data, held) != 0) std::abort();
  for (size_t i = held; i < sizeof again; ++i)
    if (again[i] != 0) std::abort();
  zel::printFabxRecord(rec, true);
  return 0;
}
