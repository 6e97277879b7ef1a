// What brenvik-sim leaves in its -o folder after the last call: the DSP's two memories,
// 2 bytes a word, big-endian, word A at byte 2A (int.mem words 0x0000-0x6FFF, ext.mem
// 0x0000-0xFFFF), and the board's event log, one event a line.
#pragma once
#include <string>

#include "events.h"
#include "sim_dsp.h"

namespace brenviksim {

// 0, or -1 after a message on stderr naming what could not be written.
int writeOutput(const std::string& dir, const dsp::SimDsp& dsp, const dsp::EventLog& log);

}  // namespace brenviksim
