// movrik's reading of one "ps -ax" row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "movrik.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t pid;
  std::string name;
  // The outputs are judged only for an accepted row, as pid starts uninitialised; a pid of 0 or
  // name "a/b" then traps.
  if (movrik::parsePsRow(std::string_view(reinterpret_cast<const char*>(data), size), pid, name) &&
      (pid <= 0 || name.empty() || name.find('/') != std::string::npos))
    __builtin_trap();
  return 0;
}
