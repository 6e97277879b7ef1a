// The DSP image as any flash file may hold it, from memory: as a container through the
// inflater front end and the COFF2 reader, and as an inflated COFF2 image straight to
// the reader. The pool must be as empty after every image as before it, and every
// section the reader accepts must lie inside the image and the DSP's memory.
#include <cstdint>
#include <cstdlib>

#include "coff2.h"
#include "inflate_lib.h"

namespace {

uint8_t g_image[220000];

void check(const uint8_t* image, uint32_t length) {
  dsp::CoffImage coff;
  if (dsp::parseCoff(image, length, &coff) != 0) return;
  uint16_t words[dsp::kChunkWords];
  for (const dsp::CoffSection& s : coff.sections) {
    bool p0 = dsp::loadedInPass0(s), p1 = dsp::loadedInPass1(s);
    if (!p0 && !p1) continue;
    uint64_t end = uint64_t{s.physAddr} + s.size;
    if (p0 && (end > dsp::kInternalEnd + 1 || (s.size && s.physAddr <= dsp::kEntryWord && end > dsp::kEntryWord)))
      std::abort();
    if (p1 && end > dsp::kAddressEnd + 1) std::abort();
    // Reads every word a pass would send: the address sanitizer sees any outside.
    for (uint32_t i = 0; i < s.size; i += dsp::kChunkWords) {
      uint32_t n = s.size - i < dsp::kChunkWords ? s.size - i : dsp::kChunkWords;
      dsp::sectionWords(image, coff, s, i, n, words);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  auto n = static_cast<uint32_t>(size);
  uint32_t top = dsp::poolTop();
  dsp::inflateCksum = size > 0 && (data[size - 1] & 1);
  uint32_t length = 0;
  if (dsp::inflate(data, g_image, n, sizeof g_image, &length) == 0) check(g_image, length);
  if (dsp::poolTop() != top) std::abort();
  check(data, n);
  return 0;
}
