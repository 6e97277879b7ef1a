// Number parsing with the phone's 32-bit semantics, checked against a 64-bit reference.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/num.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int base = data[0] % 3 == 0 ? 0 : (data[0] % 3 == 1 ? 10 : 16);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  char* end32;
  char* end64;
  errno = 0;
  uint32_t v = plat::strtoul32(text.c_str(), &end32, base);
  bool range32 = errno == ERANGE;
  errno = 0;
  unsigned long long ref = std::strtoull(text.c_str(), &end64, base);
  bool range64 = errno == ERANGE;
  if (end32 != end64) std::abort();
  // Where the magnitude fits 32 bits the results agree.
  bool negative = std::strchr(text.c_str(), '-') != nullptr && ref != 0;
  if (!range64 && !negative && ref <= 0xFFFFFFFFull && (v != ref || range32)) std::abort();
  if (!range64 && !negative && ref > 0xFFFFFFFFull && (!range32 || v != 0xFFFFFFFFu)) std::abort();
  return 0;
}
