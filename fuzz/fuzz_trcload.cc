// The trace runtime's reading of a user trace file and a master file.
#include <cstdint>
#include <cstddef>

#include "fuzzroot.h"
#include "plat/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("/usr/local/trace/f.trc", data, size);
  fuzz::put("/etc/trace/g.master.trc", data, size);
  zel::t_trcValues v;
  zel::loadtrc(&v, "f");
  zel::loadtrc(&v, "g");
  return 0;
}
