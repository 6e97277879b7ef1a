/*
 * Decodes the big-endian records of a core file into host structures by reading fields at fixed
 * byte offsets, so neither host byte order nor structure padding matters. The decoders do no
 * length checks: callers first read a full record into a buffer of the matching size. Bytes
 * between the listed offsets are skipped.
 */
#include "records.h"

#include <cstring>

#include "plat/be.h"

namespace ozk {
namespace {

using plat::getBe16s;
using plat::getBe32;

t_cpuTime cpuTime(const uint8_t* p) { return {getBe32(p), getBe32(p + 4)}; }

}  // namespace

// The order must match enum Reg, because the printers pair kRegNames[i] with reg[i].
const char* const kRegNames[kRegCount] = {
    "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "t8", "t9", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "gp", "sp", "fp", "ra"};

// h starts zeroed, so the fields after nsections stay 0 for the older header.
t_coreHdr decodeCoreHdr(const uint8_t* in, size_t n) {
  t_coreHdr h{};
  h.magic = getBe32(in);
  h.hdrSize = plat::getBe16(in + 4);
  h.scnSize = plat::getBe16(in + 6);
  h.nsections = plat::getBe32s(in + 8);
  // Of the newer header's 40 bytes, the first 32 are decoded.
  if (n >= kNewHdrSize) {
    std::memcpy(h.version, in + 12, 4);
    h.rebootCause = getBe32(in + 16);
    h.trapCode = getBe32(in + 20);
    h.rebootTime = getBe32(in + 24);
    h.pUcontext = getBe32(in + 28);
  }
  return h;
}

t_coreScn decodeCoreScn(const uint8_t* in) {
  return {getBe32(in), getBe32(in + 4), getBe32(in + 8)};
}

// Register i sits at byte 4 * i, so R_SP, number 26, is read from byte 104. The 29 registers end
// at 0x74, and the type at 0x88 is the last word of the 140-byte record.
t_context decodeContext(const uint8_t* in) {
  t_context c;
  for (int i = 0; i < kRegCount; ++i) c.reg[i] = getBe32(in + 4 * i);
  c.sr = getBe32(in + 0x7C);
  c.pc = getBe32(in + 0x80);
  c.type = getBe32(in + 0x88);
  return c;
}

t_thdTblEntry decodeThdEntry(const uint8_t* in) {
  t_thdTblEntry t;
  t.tid = getBe32(in + 0x00);
  t.uArea = getBe32(in + 0x0C);
  t.joined = getBe32(in + 0x10);
  t.exitCode = getBe32(in + 0x14);
  t.assignedPri = getBe32(in + 0x24);
  t.activePri = getBe32(in + 0x28);
  t.preemptCnt = getBe32(in + 0x34);
  t.sleepCnt = getBe32(in + 0x38);
  t.state = getBe32(in + 0x50);
  t.lastSleep = getBe32(in + 0x54);
  t.lastWake = getBe32(in + 0x58);
  t.title = getBe32(in + 0x78);
  t.user = cpuTime(in + 0x90);
  t.system = cpuTime(in + 0x98);
  t.latency = cpuTime(in + 0xA0);
  t.preempted = cpuTime(in + 0xA8);
  t.maxLatency = cpuTime(in + 0xB0);
  t.maxPreempted = cpuTime(in + 0xB8);
  // The name fills the rest of the entry: 288 - 240 leaves 48 bytes, and the 49-byte field has
  // room for the terminator.
  plat::getText(t.name, in + 0xF0, kThdEntrySize - 0xF0);
  return t;
}

t_uaTblEntry decodeUaEntry(const uint8_t* in) {
  t_uaTblEntry u;
  u.euid = getBe32(in + 0x04);
  u.egid = getBe32(in + 0x08);
  u.ruid = getBe32(in + 0x14);
  u.rgid = getBe32(in + 0x1C);
  u.cpuSoft = getBe32(in + 0x28);
  u.cpuHard = getBe32(in + 0x2C);
  u.fsizeSoft = getBe32(in + 0x30);
  u.fsizeHard = getBe32(in + 0x34);
  u.memSoft = getBe32(in + 0x38);
  u.memHard = getBe32(in + 0x3C);
  u.stackSoft = getBe32(in + 0x40);
  u.stackHard = getBe32(in + 0x44);
  u.filesSoft = getBe32(in + 0x68);
  u.filesHard = getBe32(in + 0x6C);
  // The ids are signed 16-bit values, so 0xFFFF reads as -1.
  u.ppid = getBe16s(in + 0x78);
  u.pid = getBe16s(in + 0x7A);
  u.gid = getBe16s(in + 0x7C);
  plat::getText(u.version, in + 0x90, 48);
  u.built = getBe32(in + 0xC0);
  u.flags = getBe32(in + 0xE8);
  u.termSig = getBe32(in + 0xEC);
  u.sigsCaught = getBe32(in + 0xF4);
  u.pending = getBe32(in + 0xFC);
  u.caught = getBe32(in + 0x100);
  u.masked = getBe32(in + 0x104);
  u.title = getBe32(in + 0x44C);
  u.maxThreads = getBe32(in + 0x460);
  u.state = getBe32(in + 0x468);
  u.virtSize = getBe32(in + 0x4BC);
  u.textSize = getBe32(in + 0x4C0);
  // The command starts at byte 1220 and its 64 bytes end the record at 1284, kUaEntrySize.
  plat::getText(u.command, in + 0x4C4, kCommandSize);
  return u;
}

}  // namespace ozk
