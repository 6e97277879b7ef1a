// The simulated board: the processor's internal memory map (its registers log every
// store the module makes), chip select 4 decoding the host-port window from the values
// in its base and option registers, the DSP's reset on port B pin PB22, and the DSP.
// Every access the hardware would not have served is recorded as a fault.
#pragma once
#include <cstdint>
#include <vector>

#include "bus.h"
#include "events.h"
#include "sim_dsp.h"

namespace dsp {

class SimBoard : public Bus {
 public:
  static constexpr uint32_t kImmr = 0xFF000000;    // what vxImmrGet gives
  static constexpr uint32_t kImmrSize = 0x4000;    // the internal memory map's 16 KB

  SimBoard(SimDsp& dsp, EventLog& log);

  // Sets a register as the board left it, without a log line (offset from kImmr,
  // a multiple of 4 below kImmrSize).
  void preset(uint32_t offset, uint32_t value);
  uint32_t reg(uint32_t offset) const { return regs_[offset / 4]; }

  uint32_t immrBase() override { return kImmr; }
  uint32_t read32(uint32_t address) override;
  void write32(uint32_t address, uint32_t value) override;
  uint16_t read16(uint32_t address) override;
  void write16(uint32_t address, uint16_t value) override;
  void write16Repeat(uint32_t address, const uint16_t* words, uint32_t count) override;
  // The simulated DSP has answered each store by the time it returns.
  void delay() override {}

 private:
  // The host-port register at an address, or false (with a fault recorded) when chip
  // select 4 does not decode it or no register is there.
  bool hpiRegister(uint32_t address, bool write, HpiReg* out);
  bool boardRegister(uint32_t address, bool write, uint32_t* offset);
  void resetLine();

  SimDsp& dsp_;
  EventLog& log_;
  std::vector<uint32_t> regs_;
};

}  // namespace dsp
