// What the module's loads and stores reach: the board's internal memory map and the
// window that chip select 4 opens onto the DSP's host-port interface. On the board each
// access is one volatile load or store; on the host a simulated board answers them.
#pragma once
#include <cstdint>

namespace dsp {

class Bus {
 public:
  virtual ~Bus() = default;
  // The internal memory map base (the board-support call vxImmrGet).
  virtual uint32_t immrBase() = 0;
  virtual uint32_t read32(uint32_t address) = 0;
  virtual void write32(uint32_t address, uint32_t value) = 0;
  virtual uint16_t read16(uint32_t address) = 0;
  virtual void write16(uint32_t address, uint16_t value) = 0;
  // count 16-bit stores of the words, in order, all to one address (a data register).
  virtual void write16Repeat(uint32_t address, const uint16_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write16(address, words[i]);
  }
  // The module's fixed delay, which the DSP program must keep up with.
  virtual void delay() = 0;
};

// The bus every entry point of the module uses; set once before the first call.
void setBus(Bus* bus);
Bus& bus();

uint32_t vxImmrGet();

}  // namespace dsp
