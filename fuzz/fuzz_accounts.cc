// The account look-ups over any "/etc/passwd" and "/etc/group".
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzzroot.h"
#include "plat/accounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both files get the same bytes, and are put in place before the look-ups run.
  fuzz::put("/etc/passwd", data, size);
  fuzz::put("/etc/group", data, size);
  for (const char* name : {"default", "usr", "root"}) {
    plat::getpwnam(name);
    plat::getgrnam(name);
    std::vector<gid_t> groups;
    plat::getgrouplist(name, 100, 16, groups);
  }
  // Ids at both ends of the unsigned 32-bit range, and one between.
  for (unsigned id : {0u, 100u, 4294967295u}) {
    plat::getpwuid(id);
    plat::getgrgid(id);
  }
  return 0;
}
