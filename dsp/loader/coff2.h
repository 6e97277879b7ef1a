// The TI COFF version 2 image as the loader reads it, and where its sections go.
//
// The headers are little-endian; the section data words are little-endian when the
// file header's flag 0x100 is set and stored as the big-endian board keeps them
// otherwise. Every read stays inside the inflated image.
#pragma once
#include <cstdint>
#include <vector>

namespace dsp {

constexpr uint32_t kFileHeaderSize = 22;
constexpr uint32_t kOptHeaderSize = 28;
constexpr uint32_t kSectionHeaderSize = 48;
constexpr uint16_t kSwapFlag = 0x100;
constexpr uint32_t kBssOnly = 0x80;  // section flags with nothing but uninitialised data

// The DSP's word addresses.
constexpr uint32_t kInternalEnd = 0x6FFF;  // internal memory is 0x0000 to here
constexpr uint32_t kAddressEnd = 0xFFFF;
constexpr uint16_t kNeverLoaded = 0x7C;
constexpr uint16_t kEntryWord = 0x7F;   // writing the entry address here starts the DSP
constexpr uint16_t kBounceBuf = 0x3100;
constexpr uint16_t kMailboxBase = 0x3F7F;  // where the started DSP publishes its mailbox
constexpr uint32_t kChunkWords = 256;

// The read position over an inflated image.
struct CoffReader {
  const uint8_t* image;
  uint32_t length;
  uint32_t index = 0;
  bool overrun = false;  // a read went past the end (it gave 0)
};

uint32_t byteSwapLong(uint32_t v);
uint16_t byteSwapShort(uint16_t v);
// Read at the read position and advance it; the bytes are reversed when swap is set.
uint32_t readCoffLong(CoffReader& r, int swap);
uint16_t readCoffShort(CoffReader& r, int swap);

struct CoffSection {
  uint32_t physAddr = 0;
  uint32_t size = 0;  // in 16-bit words
  uint32_t rawData = 0;
  uint32_t flags = 0;
};

struct CoffImage {
  bool swap = false;  // the data words are little-endian
  uint32_t entry = 0;
  std::vector<CoffSection> sections;
};

// Whether pass 0 writes the section into internal memory, and whether pass 1 sends it
// through the mailbox to external memory.
bool loadedInPass0(const CoffSection& s);
bool loadedInPass1(const CoffSection& s);

// Reads the headers and checks that the image can be loaded as it says: an optional
// header of its one size, headers and every section's data that a pass uses inside the
// image, addresses of 16 bits, internal sections that stay inside internal memory and
// off the start word, external sections that end by 0xFFFF. 0, or -1 when invalid.
int parseCoff(const uint8_t* image, uint32_t length, CoffImage* out);

// The section's words from i on, n of them, as the DSP takes them.
void sectionWords(const uint8_t* image, const CoffImage& coff, const CoffSection& s, uint32_t i, uint32_t n,
                  uint16_t* words);

}  // namespace dsp
