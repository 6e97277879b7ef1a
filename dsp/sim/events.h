// What happened on the simulated board, one event a line in order:
//   reg OFF VALUE      a store to a board register (offset from the map base)
//   start ENTRY        the DSP program was started
//   chunk ADDR WORDS   the DSP program copied a chunk to external memory
//   end                the DSP program saw the end of the transfer
//   fault TEXT         an access or a request the hardware would not have served
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

class EventLog {
 public:
  void reg(uint32_t offset, uint32_t value);
  void start(uint16_t entry);
  void chunk(uint16_t address, uint32_t words);
  void end();
  void fault(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  const std::vector<std::string>& lines() const { return lines_; }
  bool faulted() const { return faults_ != 0; }

 private:
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  std::vector<std::string> lines_;
  unsigned faults_ = 0;
};

}  // namespace dsp
