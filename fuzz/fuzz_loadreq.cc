// The init stand-in's reading of a load request from its queue.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zel/loadreq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  auto r = zel::decodeLoadReq(data, size - 4);
  if (!r) return 0;
  // What decodes encodes back to the same bytes.
  uint8_t out[zel::kLoadReqSize];
  size_t n = zel::encodeLoadReq(*r, out);
  if (n != r->file.size() + 9 || std::memcmp(out, data, 12) != 0) std::abort();
  if (std::memcmp(out + 12, r->file.data(), r->file.size()) != 0) std::abort();
  return 0;
}
