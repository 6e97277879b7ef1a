#include "inflate_lib.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace dsp {

int inflateCksum = 0;

namespace {

// The pool and its top. Headers hold offsets from intBuf rather than addresses, so the
// layout is the same whatever the width of a pointer.
alignas(16) uint8_t intBuf[kPoolSize];
uint32_t nextBlock = kBlockHeader;
constexpr uint32_t kFree = 1;

uint32_t below(uint32_t block) {
  uint32_t v;
  std::memcpy(&v, intBuf + block - kBlockHeader, 4);
  return v;
}
uint32_t above(uint32_t block) {
  uint32_t v;
  std::memcpy(&v, intBuf + block - kBlockHeader + 4, 4);
  return v;
}
void setBelow(uint32_t block, uint32_t v) { std::memcpy(intBuf + block - kBlockHeader, &v, 4); }
void setAbove(uint32_t block, uint32_t v) { std::memcpy(intBuf + block - kBlockHeader + 4, &v, 4); }

// zlib's inflate step, under the name the module gives it: this front end holds the
// name inflate in its own namespace.
int zinflate(z_stream* stream, int flush) { return ::inflate(stream, flush); }

}  // namespace

uint32_t poolTop() { return nextBlock; }

uint16_t cksum(uint16_t sum, const uint8_t* bytes, uint32_t length) {
  uint64_t total = sum;
  uint32_t i = 0;
  for (; i + 1 < length; i += 2) total += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < length) total += static_cast<uint32_t>(bytes[i]) << 8;
  while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
  return static_cast<uint16_t>(total);
}

void* zcalloc(void*, unsigned items, unsigned size) {
  // In 64 bits, so a request whose size wraps 32 bits is refused rather than granted
  // as a small block.
  uint64_t data = (static_cast<uint64_t>(items) * size + (kPoolGrain - 1)) & ~uint64_t{kPoolGrain - 1};
  uint64_t top = nextBlock + data + kBlockHeader;
  if (top >= kPoolSize) return nullptr;
  uint32_t block = nextBlock;
  nextBlock = static_cast<uint32_t>(top);
  setAbove(block, nextBlock);
  setBelow(nextBlock, block);
  return intBuf + block;
}

void zcfree(void*, void* pointer) {
  // Only a live block of the pool is freed. The address is compared as a number, and
  // the block must be on the chain of blocks below the top, so no pointer from
  // elsewhere, into a block or freed already is ever taken for one.
  auto at = reinterpret_cast<uintptr_t>(pointer);
  auto base = reinterpret_cast<uintptr_t>(intBuf);
  if (at < base + kBlockHeader || at >= base + nextBlock) return;
  auto block = static_cast<uint32_t>(at - base);
  uint32_t b = below(nextBlock);
  while (b > block) b = below(b);  // the links only ever lead down
  if (b != block || (above(b) & kFree) != 0) return;
  setAbove(block, above(block) | kFree);
  for (b = below(nextBlock); b != 0 && (above(b) & kFree) != 0; b = below(b)) {
    nextBlock = b;
    setAbove(b, 0);
  }
}

int inflate(const uint8_t* input, uint8_t* output, uint32_t n, uint32_t outSize, uint32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  // This call's bottom: freeing rolls the top back no further than here.
  setBelow(nextBlock, 0);
  if (input == nullptr || n < kContainerOverhead || input[0] != kContainerType) return -1;
  if (inflateCksum != 0 && cksum(0, input, n) != 0xFFFF) return -1;

  uint32_t streamLength = n - kContainerOverhead;
  uint64_t limit = std::min<uint64_t>(uint64_t{streamLength} * kInflateRatio, outSize);
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(input + 1);
  stream.avail_in = streamLength;
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(limit);
  stream.zalloc = zcalloc;
  stream.zfree = zcfree;
  if (inflateInit(&stream) != Z_OK) return -1;
  int step = zinflate(&stream, Z_NO_FLUSH);
  // Always ended, whatever the step gave, so a failed image leaves the pool as it was.
  int end = inflateEnd(&stream);
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(stream.total_out);
  return step == Z_STREAM_END && end == Z_OK ? 0 : -1;
}

}  // namespace dsp
