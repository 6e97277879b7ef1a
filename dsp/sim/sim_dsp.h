// The DSP behind the host port, as the loader needs it: internal memory that the host
// port reaches, external memory that only the DSP program reaches, and a model of the
// DSP program's side of the load.
//
// The program model: a non-zero word written at 0x7F starts it, and it publishes its
// mailbox base at 0x3F7F. While it runs, a 1 written at base + 8 has it copy base + 7
// words from the bounce buffer at 0x3100 to external memory from the address at
// base + 6, and a 1 at base + 9 ends the transfer. It writes nothing else.
#pragma once
#include <cstdint>
#include <vector>

#include "events.h"

namespace dsp {

enum class HpiReg { Control, DataInc, Address, Data };

class SimDsp {
 public:
  static constexpr uint16_t kFill = 0xDEAD;  // every word of both memories at power-up
  static constexpr uint32_t kInternalWords = 0x7000;
  static constexpr uint32_t kExternalWords = 0x10000;
  static constexpr uint16_t kDefaultMailbox = 0x3F00;

  SimDsp(EventLog& log, uint16_t mailboxBase);

  uint16_t hpiRead(HpiReg reg);
  void hpiWrite(HpiReg reg, uint16_t value);
  // count writes through the auto-incrementing data register.
  void hpiWriteRepeat(const uint16_t* words, uint32_t count);
  // The reset line held low: the program stops; memory keeps what it holds.
  void reset() { running_ = false; }

  const std::vector<uint16_t>& internalMemory() const { return internal_; }
  const std::vector<uint16_t>& externalMemory() const { return external_; }

 private:
  uint16_t read(uint16_t address);
  void write(uint16_t address, uint16_t value);
  void program(uint16_t address, uint16_t value);
  void copyChunk();

  EventLog& log_;
  uint16_t base_;
  uint32_t loadDone_, xferEnd_;  // base + 8 and base + 9, as addresses of 17 bits
  uint16_t hpic_ = 0, hpia_ = 0;
  bool running_ = false;
  std::vector<uint16_t> internal_, external_;
};

}  // namespace dsp
