// The DSP image container and the front end over zlib's inflater.
//
// Container (n bytes): the type byte 8, a zlib stream of n - 3 bytes, and a 16-bit
// checksum that covers all n bytes and is verified only while inflateCksum is set.
// Every allocation zlib makes is served from one static last-in-first-out pool, so a
// load never depends on the board's heap.
#pragma once
#include <cstdint>

namespace dsp {

// Exported: the module's user may set it to have every container's checksum verified.
extern int inflateCksum;

constexpr uint8_t kContainerType = 8;
// Bytes of a container that are not zlib stream: the type byte and the checksum.
constexpr uint32_t kContainerOverhead = 3;
// The inflater is never allowed more than this many output bytes per input byte.
constexpr uint32_t kInflateRatio = 100;

// The one's-complement sum (end-around carry, not complemented) of the bytes taken as
// big-endian 16-bit words, an odd last byte as the high byte of a final word, added to
// sum. A container passes when its sum from 0 is 0xFFFF.
uint16_t cksum(uint16_t sum, const uint8_t* bytes, uint32_t length);

// Inflates the container input[0..n) into output, which holds outSize bytes; *outLength
// (when given) gets the number of bytes inflated. 0 when the whole image was inflated,
// -1 otherwise (nothing printed: the caller reports).
int inflate(const uint8_t* input, uint8_t* output, uint32_t n, uint32_t outSize, uint32_t* outLength);

// zlib's allocation hooks over the pool. The opaque value is not looked at.
void* zcalloc(void* opaque, unsigned items, unsigned size);
void zcfree(void* opaque, void* block);

// The pool: 100,008 bytes, blocks from intBuf + 8 (buf) on, each led by an 8-byte
// header {data offset of the block below or 0, data offset of the block above | 1 when
// free}. Sizes are rounded up to kPoolGrain, which is 4 on the 32-bit board and the
// pointer size on a wider host, so the structures zlib keeps there stay aligned.
constexpr uint32_t kPoolSize = 100008;
constexpr uint32_t kBlockHeader = 8;
constexpr uint32_t kPoolGrain = sizeof(void*) > 4 ? sizeof(void*) : 4;

// The pool top (nextBlock) as an offset from intBuf: 8 when the pool is empty.
uint32_t poolTop();

}  // namespace dsp
