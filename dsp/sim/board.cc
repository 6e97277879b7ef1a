/*
 * Turns bus accesses into stores and loads of a register array or of the simulated DSP's host
 * port. 32-bit accesses are checked by boardRegister, 16-bit ones by hpiRegister, which decodes
 * with whatever the chip select 4 registers hold at that moment, so these must be set before the
 * host port answers. An access that fails its check is logged as a fault; a write is then dropped
 * and a read gives all ones.
 */
#include "board.h"

#include "hpi.h"

namespace dsp {
namespace {

constexpr uint32_t kBaseMask = 0xFFFF8000;  // the base and address-mask fields
constexpr uint32_t kValid = 1;
constexpr uint32_t kWindowSize = 0x10000;

const char* verb(bool write) { return write ? "write" : "read"; }

}  // namespace

SimBoard::SimBoard(SimDsp& dsp, EventLog& log) : dsp_(dsp), log_(log), regs_(kImmrSize / 4, 0) {}

void SimBoard::preset(uint32_t offset, uint32_t value) { regs_[offset / 4] = value; }

bool SimBoard::boardRegister(uint32_t address, bool write, uint32_t* offset) {
  if (address < kImmr || address - kImmr >= kImmrSize || address % 4 != 0) {
    log_.fault("32-bit %s at %08x: no board register there", verb(write), address);
    return false;
  }
  *offset = address - kImmr;
  return true;
}

bool SimBoard::hpiRegister(uint32_t address, bool write, HpiReg* out) {
  // An option register of 0xffff0f10 gives the mask 0xFFFF0000: the upper 16 address bits must
  // match the base, and the lower 16 select the register.
  uint32_t br = reg(kBr4), mask = reg(kOr4) & kBaseMask;
  bool decoded = (br & kValid) != 0 && ((address ^ br) & mask) == 0;
  // The subtraction is unsigned, so an address below the window wraps to a large value and one
  // comparison tests both ends.
  if (address - kHpiBase < kWindowSize && !decoded) {
    log_.fault("16-bit %s at %08x before chip select 4 is set up", verb(write), address);
    return false;
  }
  if (decoded) {
    switch (address & ~mask) {
      case kHpic - kHpiBase: *out = HpiReg::Control; return true;
      case kHpidInc - kHpiBase: *out = HpiReg::DataInc; return true;
      case kHpia - kHpiBase: *out = HpiReg::Address; return true;
      case kHpid - kHpiBase: *out = HpiReg::Data; return true;
    }
  }
  log_.fault("16-bit %s at %08x: no host-port register there", verb(write), address);
  return false;
}

// PB22 as a general-purpose output driven low holds the DSP in reset.
void SimBoard::resetLine() {
  if ((reg(kPbPar) & kDspReset) == 0 && (reg(kPbDir) & kDspReset) != 0 && (reg(kPbDat) & kDspReset) == 0)
    dsp_.reset();
}

uint32_t SimBoard::read32(uint32_t address) {
  uint32_t offset;
  return boardRegister(address, false, &offset) ? regs_[offset / 4] : 0xFFFFFFFF;
}

void SimBoard::write32(uint32_t address, uint32_t value) {
  uint32_t offset;
  if (!boardRegister(address, true, &offset)) return;
  log_.reg(offset, value);
  regs_[offset / 4] = value;
  // The register has to hold the new value by now, because resetLine judges the pin from the
  // stored values of all three registers.
  if (offset == kPbPar || offset == kPbDir || offset == kPbDat) resetLine();
}

uint16_t SimBoard::read16(uint32_t address) {
  HpiReg r;
  return hpiRegister(address, false, &r) ? dsp_.hpiRead(r) : 0xFFFF;
}

void SimBoard::write16(uint32_t address, uint16_t value) {
  HpiReg r;
  if (hpiRegister(address, true, &r)) dsp_.hpiWrite(r, value);
}

void SimBoard::write16Repeat(uint32_t address, const uint16_t* words, uint32_t count) {
  HpiReg r;
  // An empty block makes no access, so it must not record a fault even where nothing is decoded.
  if (count == 0) return;
  if (!hpiRegister(address, true, &r)) {
    // One fault per store, as the stores the module made.
    for (uint32_t i = 1; i < count; ++i) hpiRegister(address, true, &r);
    return;
  }
  if (r == HpiReg::DataInc) {
    dsp_.hpiWriteRepeat(words, count);
    return;
  }
  // The data register does not step the address, so there each word overwrites the one before.
  for (uint32_t i = 0; i < count; ++i) dsp_.hpiWrite(r, words[i]);
}

}  // namespace dsp
