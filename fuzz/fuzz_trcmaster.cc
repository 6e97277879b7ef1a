// The master-file reader over any file content.
#include <cstddef>
#include <cstdint>

#include "fuzzroot.h"
#include "zel/trcfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("/etc/trace/f.master.trc", data, size);
  zel::t_trcMaster m;
  zel::readMasterTrc(&m, "f");
  zel::freeTrcDefs(&m);
  return 0;
}
