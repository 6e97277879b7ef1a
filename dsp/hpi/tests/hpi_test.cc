// What each entry point does on the bus, access by access: the register values and the
// order the board and the DSP's host port see, and what the debug entry points print.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "hpi.h"

namespace {

// Records every access; board registers keep what is stored, host-port reads answer
// from a queue of words.
class RecordingBus : public dsp::Bus {
 public:
  static constexpr uint32_t kImmr = 0xFA200000;
  std::vector<std::string> accesses;
  // Reading a register that nothing has stored yet gives 0, so a test seeds beforehand the ones
  // whose other bits matter.
  std::map<uint32_t, uint32_t> regs;
  std::deque<uint16_t> reads;

  uint32_t immrBase() override { return kImmr; }
  uint32_t read32(uint32_t a) override {
    note("r32 %08x", a);
    return regs[a];
  }
  void write32(uint32_t a, uint32_t v) override {
    note("w32 %08x %08x", a, v);
    regs[a] = v;
  }
  // Takes the next queued word whichever register is read, or 0 once the queue is empty, so a test
  // has to queue its values in the order the code reads them.
  uint16_t read16(uint32_t a) override {
    note("r16 %08x", a);
    uint16_t v = reads.empty() ? 0 : reads.front();
    if (!reads.empty()) reads.pop_front();
    return v;
  }
  void write16(uint32_t a, uint16_t v) override { note("w16 %08x %04x", a, v); }
  // Logged in the same list, so a delay made by an entry point would show up as one access too
  // many.
  void delay() override { accesses.push_back("delay"); }

 private:
  // Formats with a single conversion leave v unused, which printf allows. The longest line, a w32
  // with two eight-digit values, is 21 characters and fits buf.
  void note(const char* fmt, uint32_t a, uint32_t v = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, v);
    accesses.push_back(buf);
  }
};

// Each test gets its own bus with an empty log. TearDown unsets it before it is destroyed, so a
// later call without a bus aborts in dsp::bus instead of reaching a dead object.
class Hpi : public ::testing::Test {
 protected:
  void SetUp() override { dsp::setBus(&bus); }
  void TearDown() override { dsp::setBus(nullptr); }
  RecordingBus bus;
};

using Lines = std::vector<std::string>;

TEST_F(Hpi, InitDspOpensChipSelect4ThenPulsesTheResetKeepingOtherPins) {
  const uint32_t i = RecordingBus::kImmr;
  // The seeds tell the reset bit 0x200 from its neighbours: all ones lose only that bit
  // (fffffdff), 00010000 gains it (00010200), and 205 drops to 5 and returns to 205. The second
  // read of the data register sees the 5 just stored, so each half of the pulse is a
  // read-modify-write of its own.
  bus.regs[i + 0xABC] = 0xFFFFFFFF;
  bus.regs[i + 0xAB8] = 0x00010000;
  bus.regs[i + 0xAC4] = 0x00000205;
  EXPECT_EQ(dsp::initDsp(), 0);
  EXPECT_EQ(bus.accesses, (Lines{
                              "w32 fa200120 40000401",
                              "w32 fa200124 ffff0f10",
                              "r32 fa200abc",
                              "w32 fa200abc fffffdff",
                              "r32 fa200ab8",
                              "w32 fa200ab8 00010200",
                              "r32 fa200ac4",
                              "w32 fa200ac4 00000005",
                              "r32 fa200ac4",
                              "w32 fa200ac4 00000205",
                          }));
}

TEST_F(Hpi, WritesGoThroughTheAddressAndDataRegisters) {
  const uint16_t words[] = {0x1234, 0xBEEF, 0x0001};
  struct Case {
    const char* what;
    void (*call)(const uint16_t*);
    Lines accesses;
  } cases[] = {
      // HPIA is loaded one below: the DSP increments before each write.
      {"one word at the start word", [](const uint16_t* w) { dsp::brenkWriteBuf(0x7F, w, 1); },
       {"w16 40000100 007e", "w16 40000080 1234"}},
      {"three words", [](const uint16_t* w) { dsp::brenkWriteBuf(0x3100, w, 3); },
       {"w16 40000100 30ff", "w16 40000080 1234", "w16 40000080 beef", "w16 40000080 0001"}},
      {"at address 0", [](const uint16_t* w) { dsp::brenkWriteBuf(0, w, 1); },
       {"w16 40000100 ffff", "w16 40000080 1234"}},
      {"no words", [](const uint16_t* w) { dsp::brenkWriteBuf(0x200, w, 0); }, {"w16 40000100 01ff"}},
      {"wrDspMem", [](const uint16_t*) { dsp::wrDspMem(0x3F08, 1); }, {"w16 40000100 3f08", "w16 40000180 0001"}},
      {"wrDspMemi", [](const uint16_t*) { dsp::wrDspMemi(0x100, 0x1234); },
       {"w16 40000100 00ff", "w16 40000080 1234", "w16 40000080 1234", "w16 40000080 1234", "w16 40000080 1234"}},
  };
  for (const Case& c : cases) {
    bus.accesses.clear();
    c.call(words);
    EXPECT_EQ(bus.accesses, c.accesses) << c.what;
  }
}

TEST_F(Hpi, DebugReadsPrintWhatThePortGives) {
  bus.reads = {0x3f7f, 0x0008, 0xdead};
  std::string out = kit::captured(STDOUT_FILENO, [] { EXPECT_EQ(dsp::rdHpiRegs(), 0); });
  EXPECT_EQ(out, "addr = 3f7f\nctrl = 8\ndata = dead\n");
  EXPECT_EQ(bus.accesses, (Lines{"r16 40000100", "r16 40000000", "r16 40000180"}));

  bus.accesses.clear();
  // The printed value comes from this queue, not from the word written: the bus only logs 16-bit
  // stores.
  bus.reads = {0x0abc};
  out = kit::captured(STDOUT_FILENO, [] { EXPECT_EQ(dsp::wrHpiAddr(0xabc), 0); });
  EXPECT_EQ(out, "addr = abc\n");
  EXPECT_EQ(bus.accesses, (Lines{"w16 40000100 0abc", "r16 40000100"}));
}

TEST_F(Hpi, MemoryDumpsSixteenPaddedWordsALine) {
  // The words sit on both sides of each padding limit: f gets three zeros and 10 two, ff two and
  // 100 one, fff one and 1000 none.
  bus.reads = {0x0, 0x1, 0xf, 0x10, 0xff, 0x100, 0xfff, 0x1000, 0xffff, 0xdead, 0x7f, 0x80, 0x8, 0x0, 0x0, 0x1};
  std::string out = kit::captured(STDOUT_FILENO, [] { EXPECT_EQ(dsp::rdDspMem(0x7F, 1), 0); });
  EXPECT_EQ(out, "\n007f: 0000 0001 000f 0010 00ff 0100 0fff 1000 ffff dead 007f 0080 0008 0000 0000 0001 \n\n");
  // One address store and sixteen reads. It is an ASSERT because the lines below index the log.
  ASSERT_EQ(bus.accesses.size(), 17u);
  EXPECT_EQ(bus.accesses[0], "w16 40000100 007f");  // reads take the word at HPIA, then step
  for (size_t i = 1; i < 17; ++i) EXPECT_EQ(bus.accesses[i], "r16 40000080");

  // Line addresses go on as HPIA does, past 0xFFFF to 0000; no lines print no lines.
  std::string twoLines = kit::captured(STDOUT_FILENO, [] { dsp::rdDspMem(0xFFF0, 2); });
  EXPECT_EQ(twoLines.substr(0, 7), "\nfff0: ");
  // 0xFFF0 + 16 wraps to 0 in 16 bits. The queue is empty by now, so the data words are 0000 too;
  // the newline and the colon make this match a line address.
  EXPECT_NE(twoLines.find("\n0000: "), std::string::npos);
  EXPECT_EQ(kit::captured(STDOUT_FILENO, [] { dsp::rdDspMem(0x10, 0); }), "\n\n");
  std::string low = kit::captured(STDOUT_FILENO, [] { dsp::rdDspMem(0x5, 1); });
  EXPECT_EQ(low.substr(0, 7), "\n0005: ");
}

}  // namespace
