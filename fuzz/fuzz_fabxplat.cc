// fabx's platform definition file applied to a record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fabx.h"
#include "fuzzroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  // Key-file lines name files to read, which could be any file of the host.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find("IMG_KEY") != std::string_view::npos)
    return 0;
  fuzz::put("/tmp/p.def", data, size);
  fabx::Run run;
  run.platFile = "/tmp/p.def";
  run.root = size % 2 == 0;
  zel::t_fabxInfo rec;
  fabx::readPlatformFile(run, rec);
  return 0;
}
