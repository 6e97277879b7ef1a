#include "hpi.h"

#include <cstdio>
#include <cstdlib>

namespace dsp {
namespace {

Bus* g_bus = nullptr;

// Four lower-case hex digits, as the shell's printf without a width gives them: one
// "0" for each of 0xFFF, 0xFF and 0xF that the value does not exceed.
void printPadded(uint32_t value, const char* after) {
  if (value <= 0xFFF) std::printf("0");
  if (value <= 0xFF) std::printf("0");
  if (value <= 0xF) std::printf("0");
  std::printf("%x%s", value, after);
}

}  // namespace

void setBus(Bus* bus) { g_bus = bus; }

Bus& bus() {
  if (g_bus == nullptr) std::abort();  // the module is used before its board is known
  return *g_bus;
}

uint32_t vxImmrGet() { return bus().immrBase(); }

int initDsp() {
  Bus& b = bus();
  uint32_t immr = vxImmrGet();
  b.write32(immr + kBr4, kBr4Value);
  b.write32(immr + kOr4, kOr4Value);
  b.write32(immr + kPbPar, b.read32(immr + kPbPar) & ~kDspReset);
  b.write32(immr + kPbDir, b.read32(immr + kPbDir) | kDspReset);
  // The low phase of the reset pulse lasts only from one store to the next.
  b.write32(immr + kPbDat, b.read32(immr + kPbDat) & ~kDspReset);
  b.write32(immr + kPbDat, b.read32(immr + kPbDat) | kDspReset);
  return 0;
}

int brenkWriteBuf(uint16_t address, const uint16_t* words, int count) {
  Bus& b = bus();
  b.write16(kHpia, static_cast<uint16_t>(address - 1));
  if (count > 0) b.write16Repeat(kHpidInc, words, static_cast<uint32_t>(count));
  return 0;
}

void hpiWriteWord(uint16_t address, uint16_t value) {
  Bus& b = bus();
  b.write16(kHpia, address);
  b.write16(kHpid, value);
}

int rdHpiRegs() {
  Bus& b = bus();
  std::printf("addr = %x\n", b.read16(kHpia));
  std::printf("ctrl = %x\n", b.read16(kHpic));
  std::printf("data = %x\n", b.read16(kHpid));
  return 0;
}

int wrHpiAddr(uint16_t address) {
  Bus& b = bus();
  b.write16(kHpia, address);
  std::printf("addr = %x\n", b.read16(kHpia));
  return 0;
}

int wrDspMem(uint16_t address, uint16_t value) {
  hpiWriteWord(address, value);
  return 0;
}

int wrDspMemi(uint16_t address, uint16_t value) {
  const uint16_t words[4] = {value, value, value, value};
  return brenkWriteBuf(address, words, 4);
}

int rdDspMem(uint16_t address, uint32_t lines) {
  Bus& b = bus();
  b.write16(kHpia, address);
  std::printf("\n");
  // 16 bits, as HPIA is: a dump that runs past 0xFFFF goes on at 0000 as the DSP does.
  uint16_t at = address;
  for (uint32_t line = 0; line < lines; ++line) {
    printPadded(at, ": ");
    for (int i = 0; i < 16; ++i, ++at) printPadded(b.read16(kHpidInc), " ");
    std::printf("\n");
  }
  std::printf("\n");
  return 0;
}

}  // namespace dsp
