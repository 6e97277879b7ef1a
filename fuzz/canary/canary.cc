// A target with planted faults, one per input the fuzz stage feeds it (canary/inputs):
// each must end the run as a failure, or the stage would pass faults it cannot see.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

volatile int32_t g_int;
void* volatile g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.substr(0, 2) == "ub") {
    int32_t big = INT32_MAX;
    g_int = big + static_cast<int32_t>(size);  // signed overflow
  } else if (in.substr(0, 4) == "leak") {
    g_sink = std::malloc(size + 16);
    g_sink = nullptr;  // the block is lost
  } else if (in.substr(0, 5) == "crash") {
    char* block = static_cast<char*>(std::malloc(size));
    std::memcpy(block, data, size);
    g_int = block[size];  // one past the block
    std::free(block);
  }
  return 0;
}
