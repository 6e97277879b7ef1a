/*
 * Serves host-port accesses from an address latch and an internal memory array, and plays the DSP
 * program's part when certain words are stored. hpiWrite and hpiWriteRepeat end in write(), which
 * passes a store at a watched address on to program(); that starts the program, copies a chunk or
 * ends the transfer. The chunk's address and size must be in the mailbox before the load-done
 * flag, because copyChunk reads them at that moment.
 */
#include "sim_dsp.h"

#include <algorithm>

namespace dsp {
namespace {

constexpr uint16_t kEntryWord = 0x7F;
constexpr uint16_t kMailboxBaseWord = 0x3F7F;
constexpr uint16_t kBounce = 0x3100;
constexpr uint32_t kBounceWords = 256;
constexpr uint32_t kFirstExternal = 0x7000;

}  // namespace

SimDsp::SimDsp(EventLog& log, uint16_t mailboxBase)
    : log_(log),
      base_(mailboxBase),
      loadDone_(uint32_t{mailboxBase} + 8),
      xferEnd_(uint32_t{mailboxBase} + 9),
      internal_(kInternalWords, kFill),
      external_(kExternalWords, kFill) {}

uint16_t SimDsp::read(uint16_t address) {
  if (address >= kInternalWords) {
    log_.fault("host port read of internal memory at %04x, above 6fff", address);
    return 0xFFFF;
  }
  return internal_[address];
}

void SimDsp::write(uint16_t address, uint16_t value) {
  if (address >= kInternalWords) {
    log_.fault("host port write of %04x to internal memory at %04x, above 6fff", value, address);
    return;
  }
  internal_[address] = value;
  // The value is stored first, so the word keeps it even when program() ignores it.
  if (address == kEntryWord || address == loadDone_ || address == xferEnd_) program(address, value);
}

void SimDsp::program(uint16_t address, uint16_t value) {
  if (address == kEntryWord) {
    if (value == 0) return;
    log_.start(value);
    running_ = true;
    internal_[kMailboxBaseWord] = base_;
    return;
  }
  // Flags count only while the program runs, and clearing one to 0 triggers nothing.
  if (!running_ || value != 1) return;
  if (address == loadDone_) {
    copyChunk();
  } else {
    log_.end();
    running_ = false;
  }
}

void SimDsp::copyChunk() {
  uint16_t to = internal_[base_ + 6];
  uint16_t words = internal_[base_ + 7];
  // The sum is taken in 32 bits: 4 words to 0xFFFE end at 0x10002 and are refused, while 256 words
  // to 0xFF00 end exactly at 0x10000 and fit.
  if (words == 0 || words > kBounceWords || to < kFirstExternal || uint32_t{to} + words > kExternalWords) {
    log_.fault("bad chunk of %u words to external memory at %04x", words, to);
    return;
  }
  std::copy_n(internal_.begin() + kBounce, words, external_.begin() + to);
  log_.chunk(to, words);
}

uint16_t SimDsp::hpiRead(HpiReg reg) {
  switch (reg) {
    case HpiReg::Control:
      return hpic_;
    case HpiReg::Address:
      return hpia_;
    case HpiReg::Data:
      return read(hpia_);
    case HpiReg::DataInc:
      // Reads take the word at HPIA, then step it.
      return read(hpia_++);
  }
  return 0;
}

void SimDsp::hpiWrite(HpiReg reg, uint16_t value) {
  switch (reg) {
    case HpiReg::Control:
      hpic_ = value;
      return;
    case HpiReg::Address:
      hpia_ = value;
      return;
    case HpiReg::Data:
      write(hpia_, value);
      return;
    // A block meant for 0x0100 therefore needs HPIA set to 0x00FF, and one for address 0 needs
    // 0xFFFF, which wraps.
    case HpiReg::DataInc:
      // Writes step HPIA first, then store there.
      write(++hpia_, value);
      return;
  }
}

void SimDsp::hpiWriteRepeat(const uint16_t* words, uint32_t count) {
  // A block that lies inside internal memory and holds no word the program watches is
  // stored at once; any other goes word by word.
  uint32_t first = static_cast<uint16_t>(hpia_ + 1), last = first + count - 1;
  auto watched = [&](uint32_t a) { return a >= first && a <= last; };
  // A count of 0 would put last before first, so it is left to the loop, which does nothing.
  if (count > 0 && last < kInternalWords && !watched(kEntryWord) && !watched(loadDone_) && !watched(xferEnd_)) {
    std::copy_n(words, count, internal_.begin() + first);
    // HPIA rests on the last word written, as after single writes: from 0x00FF, 256 words leave it
    // at 0x01FF.
    hpia_ = static_cast<uint16_t>(last);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) write(++hpia_, words[i]);
}

}  // namespace dsp
