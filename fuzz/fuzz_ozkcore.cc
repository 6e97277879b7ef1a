// The core viewer on any file: the core reader, and the stack walk over whatever code
// the same input supplies. The input is a small container: a 2-byte big-endian length
// of the program's bytes, a 2-byte length of a map file, those bytes, then the core.
// The program serves as the crashed executable "/usr/local/bin/sampled" (which the seed
// cores name), as the kernel's text and as the shared library's text.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "fuzzroot.h"
#include "plat/be.h"
#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  static bool made = [] {
    for (const char* d : {"/usr/local/bin", "/host/sysctl"})
      std::filesystem::create_directories(fuzz::root() + d);
    return true;
  }();
  (void)made;
  if (size < 4) return 0;
  size_t exeLen = plat::getBe16(data), mapLen = plat::getBe16(data + 2);
  data += 4;
  size -= 4;
  if (exeLen > size) exeLen = size;
  if (mapLen > size - exeLen) mapLen = size - exeLen;
  fuzz::put("/usr/local/bin/sampled", data, exeLen);
  fuzz::put("/host/sysctl/4.54.paged", data, exeLen);
  fuzz::put("/host/libc.text", data, exeLen);
  fuzz::put("/tmp/f.map", data + exeLen, mapLen);
  fuzz::put("/tmp/f.core", data + exeLen + mapLen, size - exeLen - mapLen);

  ozk::Viewer v(true, mapLen ? "/tmp/f.map" : "");
  FILE* f = std::fopen((fuzz::root() + "/tmp/f.core").c_str(), "rb");
  if (f == nullptr) return 0;
  ozk::readCore(v, f);
  std::fclose(f);
  return 0;
}
