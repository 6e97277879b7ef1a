// The login keys file reader over any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  login::Keys keys;
  login::parseKeys(std::string_view(reinterpret_cast<const char*>(data), size), keys);
  return 0;
}
