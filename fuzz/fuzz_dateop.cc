// The date-time operand of date over any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (::setenv("TZ", "UTC", 1), true);
  (void)once;
  std::string operand(reinterpret_cast<const char*>(data), size);
  time_t out;
  date::parseTime(operand.c_str(), 1700000000, &out);
  return 0;
}
