// The account look-ups over any "/etc/passwd" and "/etc/group".
#include <cstddef>
#include <cstdint>

#include "fuzzroot.h"
#include "plat/accounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("/etc/passwd", data, size);
  fuzz::put("/etc/group", data, size);
  for (const char* name : {"default", "usr", "root"}) {
    plat::getpwnam(name);
    plat::getgrnam(name);
  }
  return 0;
}
