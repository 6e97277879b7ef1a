/*
 * Prints the register, thread, process and syslog sections of a core file. The three record
 * printers work alike: they compare the descriptor's size with the record's, read the data, decode
 * it and then print, so a wrong size or a short read returns a Fault before any of the section is
 * shown. The register and process printers also leave the start registers and the executable path
 * in the Viewer, where printUserStack picks them up later in the same file. The syslog printer
 * copies raw bytes instead and uses up the file.
 */
#include "printers.h"

#include <cstring>

#include "names.h"
#include "plat/signals.h"

namespace ozk {
namespace {

// A {ticks, sub-ticks} pair as seconds and nanoseconds: 100 ticks a second, 13 ns a
// sub-tick, in the phone's 32-bit arithmetic.
void printTime(const char* label, const t_cpuTime& t) {
  // 250 ticks and 1000 sub-ticks give 2 seconds and 13000 + 50 * 10000000 = 500013000 ns, printed
  // as 2.500013000s. Nothing is carried from ns into secs; ns stays below one second while sub is
  // less than a tick, that is up to 769230 sub-ticks. The %.9d keeps the leading zeros that the
  // fraction needs.
  uint32_t secs = t.ticks / 100;
  uint32_t ns = t.sub * 13 + (t.ticks % 100) * 10000000u;
  std::printf("%s%d.%.9ds\n", label, static_cast<int>(secs), static_cast<int>(ns));
}

// Gives printf the int that %d expects; 0xFFFFFFFF is shown as -1.
int d(uint32_t v) { return static_cast<int>(v); }

}  // namespace

Fault printCpuRegisters(Viewer& v, FILE* f, uint32_t size) {
  // The size has to match exactly, since the read below takes the buffer's size and the next
  // descriptor is expected right after it.
  OZK_CHECK(size == kContextSize, "size == sizeof(t_context)");
  uint8_t buf[kContextSize];
  if (Fault e = readData(f, buf, sizeof buf)) return e;
  t_context c = decodeContext(buf);
  // Kept for printUserStack, which starts unwinding from these three values. A stack section
  // placed before this one would find the zeros set by readCore.
  v.regSp = c.reg[R_SP];
  v.regPc = c.pc;
  v.regRa = c.reg[R_RA];
  banner("CPU Registers");
  for (int i = 0; i < kRegCount; ++i) std::printf("  %s = %.8x\n", kRegNames[i], c.reg[i]);
  std::printf("  pc = %.8x\n", c.pc);
  return {};
}

Fault printThreadEntry(FILE* f, uint32_t size) {
  OZK_CHECK(size == kThdEntrySize, "size == sizeof(t_thdTblEntry)");
  uint8_t buf[kThdEntrySize];
  if (Fault e = readData(f, buf, sizeof buf)) return e;
  t_thdTblEntry t = decodeThdEntry(buf);
  // The title holds a number, and banner takes finished text, so the rules are printed here.
  std::puts("\n=====================");
  std::printf("Info For At-Fault Thread 0x%X\n", t.title);
  std::puts("=====================");
  std::printf("  name = %s\n", t.name);
  std::printf("  tid = %d\n", d(t.tid));
  std::printf("  joined = %.8x\n", t.joined);
  std::printf("  uArea = %.8x\n", t.uArea);
  std::printf("  exit code = %d\n", d(t.exitCode));
  std::printf("  Assigned priority = %d\n", d(t.assignedPri));
  std::printf("  Active priority = %d\n", d(t.activePri));
  std::printf("  Preemption Cnt = %d\n", d(t.preemptCnt));
  std::printf("  Sleep/block Cnt = %d\n", d(t.sleepCnt));
  std::printf("  State = %s\n", threadStateName(t.state).c_str());
  std::printf("  Last sleep event = %s\n", eventName(t.lastSleep).c_str());
  std::printf("  Last wake event = %s\n", eventName(t.lastWake).c_str());
  std::puts("  *** CPU Times ***");
  printTime("    User:\t\t", t.user);
  printTime("    System:\t\t", t.system);
  printTime("    Latency(cum):\t", t.latency);
  printTime("       (max):\t\t", t.maxLatency);
  printTime("    Preempted(cum):\t", t.preempted);
  printTime("         (max):\t\t", t.maxPreempted);
  return {};
}

Fault printProcessEntry(Viewer& v, FILE* f, uint32_t size) {
  OZK_CHECK(size == kUaEntrySize, "size == sizeof(t_uaTblEntry)");
  uint8_t buf[kUaEntrySize];
  if (Fault e = readData(f, buf, sizeof buf)) return e;
  t_uaTblEntry u = decodeUaEntry(buf);
  // A command that fills its field may have been cut from a longer path: it is shown,
  // but not taken as the executable's path.
  v.exePath = u.command;
  // A command of 63 characters passes. One of 64 fills the field and clears the flag, and
  // printUserStack then prints a warning in place of the frames.
  v.exePathOk = v.exePath.size() <= kExePathMax;
  std::puts("\n=====================");
  std::printf("Process Table 0x%X\n", u.title);
  std::puts("=====================");
  std::printf("  command = %s\n", u.command);
  std::printf("  version = %s\n", u.version);
  // No newline here, because ctimeText's result ends with one.
  std::printf("  built = %s", ctimeText(u.built).c_str());
  std::printf("  pid = %d\n", u.pid);
  std::printf("  ppid = %d\n", u.ppid);
  std::printf("  gid = %d\n", u.gid);
  std::printf("  virt size = %d B\n", d(u.virtSize));
  std::printf("  text size = %d B\n", d(u.textSize));
  std::printf("  flags = 0x%X\n", u.flags);
  std::printf("  state = %s\n", processStateName(u.state).c_str());
  std::printf("  max threads = %d\n", d(u.maxThreads));
  std::puts("  *** Process Credentials ***");
  std::printf("\teuid = %d\n", d(u.euid));
  std::printf("\truid = %d\n", d(u.ruid));
  std::printf("\tegid = %d\n", d(u.egid));
  std::printf("\trgid = %d\n", d(u.rgid));
  std::puts("  *** Process Limits ***");
  std::printf("\tcpu use (soft) = %d secs\n", d(u.cpuSoft));
  std::printf("\tcpu use (hard) = %d secs\n", d(u.cpuHard));
  std::printf("\tfile size (soft) = %d B\n", d(u.fsizeSoft));
  std::printf("\tfile size (hard) = %d B\n", d(u.fsizeHard));
  std::printf("\tmax mem (soft) = %d B\n", d(u.memSoft));
  std::printf("\tmax mem (hard) = %d B\n", d(u.memHard));
  std::printf("\tmax stack (soft) = %d B\n", d(u.stackSoft));
  std::printf("\tmax stack (hard) = %d B\n", d(u.stackHard));
  std::printf("\topen files (soft) = %d\n", d(u.filesSoft));
  std::printf("\topen files (hard) = %d\n", d(u.filesHard));
  std::puts("  *** Signals ***");
  // A number outside the signal list falls back to entry 0, so a damaged value cannot index past
  // the table.
  uint32_t sig = u.termSig < static_cast<uint32_t>(plat::ZNSIG) ? u.termSig : 0;
  std::printf("\tterminating sig = %s\n", zel::sys_siglist[sig]);
  std::printf("\ttotal sigs caught = %d\n", d(u.sigsCaught));
  std::printf("\tpending sigs = %.8X\n", u.pending);
  std::printf("\tcaught sigs  = %.8X\n", u.caught);
  std::printf("\tmasked sigs  = %.8X\n", u.masked);
  return {};
}

// A size of 0 prints nothing, not even the banner, and readSections goes on to the next
// descriptor. After other sizes it stops, as no descriptor can follow text that was read to the
// end of the file.
Fault printSyslogSection(FILE* f, uint32_t size) {
  if (size == 0) return {};
  banner("Syslog traces ending at crash");
  // The trace text runs to the end of the file whatever the size says; it is copied
  // as it stands, bytes the kernel left after it included.
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
  return {};
}

}  // namespace ozk
