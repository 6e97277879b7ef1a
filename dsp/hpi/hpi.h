// The DSP's host-port interface (HPI) and the board set-up that opens it.
#pragma once
#include <cstdint>

#include "bus.h"

namespace dsp {

// The HPI window that chip select 4 maps, and its four 16-bit registers.
constexpr uint32_t kHpiBase = 0x40000000;
constexpr uint32_t kHpic = kHpiBase + 0x000;     // control
constexpr uint32_t kHpidInc = kHpiBase + 0x080;  // data, address auto-incremented
constexpr uint32_t kHpia = kHpiBase + 0x100;     // address
constexpr uint32_t kHpid = kHpiBase + 0x180;     // data, no auto-increment

// Board registers initDsp programs, as offsets from vxImmrGet's base (32-bit each).
constexpr uint32_t kBr4 = 0x120;    // chip select 4 base register
constexpr uint32_t kOr4 = 0x124;    // chip select 4 option register
constexpr uint32_t kPbDir = 0xAB8;  // port B direction
constexpr uint32_t kPbPar = 0xABC;  // port B pin assignment
constexpr uint32_t kPbDat = 0xAC4;  // port B data
constexpr uint32_t kBr4Value = 0x40000401;  // base 0x40000000, valid
constexpr uint32_t kOr4Value = 0xFFFF0F10;  // a 64 KB window and its bus timing
constexpr uint32_t kDspReset = 0x200;       // PB22, the DSP's reset line

// Programs chip select 4, then pulses the DSP's reset low through PB22. Returns 0.
int initDsp();

// HPIA := address - 1, then count words in order through the auto-incrementing data
// register (the DSP increments before each write). Returns 0.
int brenkWriteBuf(uint16_t address, const uint16_t* words, int count);

// HPIA := address, then one word through the non-incrementing data register.
void hpiWriteWord(uint16_t address, uint16_t value);

// Debug entry points for the VxWorks shell; each returns 0.
int rdHpiRegs();
int wrHpiAddr(uint16_t address);
int wrDspMem(uint16_t address, uint16_t value);
int wrDspMemi(uint16_t address, uint16_t value);
int rdDspMem(uint16_t address, uint32_t lines);

}  // namespace dsp
