// The debug shell's single-session guard over any "ps -ax" listing, from memory: the
// count is never below -1 and never more than the listing has rows.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* listing = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (listing == nullptr) return 0;
  int count = tarnel::count_shell_sessions_in(listing);
  std::fclose(listing);
  int rows = 1;
  for (size_t i = 0; i < size; ++i) rows += data[i] == '\n';
  if (count < -1 || count + 1 > rows) __builtin_trap();
  return 0;
}
