#include "coff2.h"

#include <bit>
#include <cstring>

#include "plat/be.h"

namespace dsp {
namespace {

// Sections that pass 0 leaves to the DSP program, told by address and size in words.
struct SkipRow {
  uint32_t physAddr, size;
};
constexpr SkipRow kSkipList[] = {
    {0x2000, 0x538}, {0x3C00, 0x90}, {0x1D00, 0x90}, {0x1E00, 0x90}, {0x1F00, 0x90}, {0x1D90, 0x8},
    {0x2580, 0x180}, {0x2700, 0x180}, {0x1DA0, 0x1A}, {0x1DC0, 0x1A}, {0x1F00, 0xA6}, {0x3000, 0xA6},
    {0x3100, 0xA6}, {0x33A1, 0x14}, {0x2F14, 0xA6}, {0x3BB0, 0x1A},
};

bool inSkipList(const CoffSection& s) {
  for (const SkipRow& row : kSkipList)
    if (row.physAddr == s.physAddr && row.size == s.size) return true;
  return false;
}

bool take(CoffReader& r, uint32_t bytes) {
  if (r.overrun || r.index > r.length || r.length - r.index < bytes) {
    r.overrun = true;
    return false;
  }
  return true;
}

bool dataInside(const CoffSection& s, uint32_t length) {
  return uint64_t{s.rawData} + uint64_t{s.size} * 2 <= length;
}

bool loadable(const CoffSection& s, uint32_t length) {
  if (s.physAddr > kAddressEnd) return false;
  uint64_t end = uint64_t{s.physAddr} + s.size;  // one past the last word
  if (loadedInPass0(s)) {
    if (end > kInternalEnd + 1) return false;
    if (s.size != 0 && s.physAddr <= kEntryWord && end > kEntryWord) return false;
    return dataInside(s, length);
  }
  if (loadedInPass1(s)) return end <= kAddressEnd + 1 && dataInside(s, length);
  return true;
}

}  // namespace

uint32_t byteSwapLong(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t byteSwapShort(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t readCoffLong(CoffReader& r, int swap) {
  if (!take(r, 4)) return 0;
  uint32_t v = plat::getBe32(r.image + r.index);
  r.index += 4;
  return swap ? byteSwapLong(v) : v;
}

uint16_t readCoffShort(CoffReader& r, int swap) {
  if (!take(r, 2)) return 0;
  uint16_t v = plat::getBe16(r.image + r.index);
  r.index += 2;
  return swap ? byteSwapShort(v) : v;
}

bool loadedInPass0(const CoffSection& s) {
  if (s.physAddr > kInternalEnd || s.physAddr == kNeverLoaded) return false;
  return (s.flags & 0xFFFF) != kBssOnly && !inSkipList(s);
}

bool loadedInPass1(const CoffSection& s) { return s.physAddr > kInternalEnd; }

int parseCoff(const uint8_t* image, uint32_t length, CoffImage* out) {
  CoffReader r{image, length};
  *out = CoffImage{};
  // File header: version, section count, time stamp, symbol table offset and count,
  // optional header size, flags, target.
  readCoffShort(r, 1);
  uint16_t sections = readCoffShort(r, 1);
  readCoffLong(r, 1);
  readCoffLong(r, 1);
  readCoffLong(r, 1);
  uint16_t optSize = readCoffShort(r, 1);
  uint16_t flags = readCoffShort(r, 1);
  readCoffShort(r, 1);
  // The section headers are taken to follow the optional header directly, so one of
  // another size would have them read from the wrong place.
  if (r.overrun || optSize != kOptHeaderSize) return -1;
  out->swap = (flags & kSwapFlag) != 0;

  // Optional header: magic (as stored, unused), version stamp, text, data and bss
  // sizes, entry point, text and data starts.
  readCoffShort(r, 0);
  readCoffShort(r, 1);
  readCoffLong(r, 1);
  readCoffLong(r, 1);
  readCoffLong(r, 1);
  out->entry = readCoffLong(r, 1);
  readCoffLong(r, 1);
  readCoffLong(r, 1);
  if (r.overrun) return -1;

  out->sections.reserve(sections);
  for (uint16_t i = 0; i < sections; ++i) {
    CoffSection s;
    if (take(r, 8)) r.index += 8;  // the name
    s.physAddr = readCoffLong(r, 1);
    readCoffLong(r, 1);  // virtual address
    s.size = readCoffLong(r, 1);
    s.rawData = readCoffLong(r, 1);
    for (int k = 0; k < 4; ++k) readCoffLong(r, 1);  // relocation, line numbers
    s.flags = readCoffLong(r, 1);
    readCoffShort(r, 1);  // reserved
    readCoffShort(r, 1);  // memory page
    if (r.overrun || !loadable(s, length)) return -1;
    out->sections.push_back(s);
  }
  return 0;
}

void sectionWords(const uint8_t* image, const CoffImage& coff, const CoffSection& s, uint32_t i, uint32_t n,
                  uint16_t* words) {
  // Copied whole, then put in order: the stored words are in the host's order exactly
  // when the image's word order (little-endian with the swap flag) is the host's.
  std::memcpy(words, image + s.rawData + uint64_t{i} * 2, size_t{n} * 2);
  constexpr bool kLittleHost = std::endian::native == std::endian::little;
  if (coff.swap != kLittleHost)
    for (uint32_t k = 0; k < n; ++k) words[k] = byteSwapShort(words[k]);
}

}  // namespace dsp
