// The records of a ZEL core file, all big-endian: the file header of either layout,
// the section descriptor, the saved register set, and the faulting thread's and
// process's table entries. One decoder per record, over exactly the record's bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ozk {

constexpr uint32_t CORE_MAGIC_OLD = 0x03210147;
constexpr uint32_t CORE_MAGIC_NEW = 0x03210149;
constexpr size_t kOldHdrSize = 12;
constexpr size_t kNewHdrSize = 40;
constexpr size_t kCoreScnSize = 12;

constexpr uint32_t CORE_CPU_REGS = 0x07210148;
constexpr uint32_t CORE_USER_STACK = 0x13210148;
constexpr uint32_t CORE_CXT_AREA = 0x17210148;
constexpr uint32_t CORE_UA_ENTRY = 0x1b210148;
constexpr uint32_t CORE_THD_ENTRY = 0x1f210148;
constexpr uint32_t CORE_SYSLOG = 0x23210148;
constexpr uint32_t CORE_IGNORED = 0x27210148;

constexpr size_t kContextSize = 140;
constexpr size_t CXT_AREA_SIZE = 4096;
constexpr size_t kContextsMax = CXT_AREA_SIZE / kContextSize;  // 29 records fit the area
constexpr size_t kThdEntrySize = 288;
constexpr size_t kUaEntrySize = 1284;
constexpr size_t kUserStackRegion = 65536;  // a thread's user stack region

// Either layout's header; the older one fills only the first four fields.
struct t_coreHdr {
  uint32_t magic;
  uint16_t hdrSize;
  uint16_t scnSize;
  int32_t nsections;
  uint8_t version[4];
  uint32_t rebootCause;
  uint32_t trapCode;
  uint32_t rebootTime;
  uint32_t pUcontext;
};
// n is kOldHdrSize or kNewHdrSize.
t_coreHdr decodeCoreHdr(const uint8_t* in, size_t n);

struct t_coreScn {
  uint32_t type;
  uint32_t word;
  uint32_t size;
};
t_coreScn decodeCoreScn(const uint8_t* in);

// The 29 general registers in file order.
enum Reg {
  R_AT, R_V0, R_V1, R_A0, R_A1, R_A2, R_A3, R_T0, R_T1, R_T2, R_T3, R_T4, R_T5, R_T6, R_T7,
  R_T8, R_T9, R_S0, R_S1, R_S2, R_S3, R_S4, R_S5, R_S6, R_S7, R_GP, R_SP, R_FP, R_RA,
  kRegCount
};
extern const char* const kRegNames[kRegCount];

struct t_context {
  uint32_t reg[kRegCount];
  uint32_t sr;
  uint32_t pc;
  uint32_t type;
};
t_context decodeContext(const uint8_t* in);

struct t_cpuTime {
  uint32_t ticks;
  uint32_t sub;
};

struct t_thdTblEntry {
  uint32_t tid;
  uint32_t uArea;
  uint32_t joined;
  uint32_t exitCode;
  uint32_t assignedPri;
  uint32_t activePri;
  uint32_t preemptCnt;
  uint32_t sleepCnt;
  uint32_t state;
  uint32_t lastSleep;
  uint32_t lastWake;
  uint32_t title;
  t_cpuTime user, system, latency, preempted, maxLatency, maxPreempted;
  char name[49];  // 48 bytes to the end of the entry, always terminated here
};
t_thdTblEntry decodeThdEntry(const uint8_t* in);

constexpr size_t kCommandSize = 64;

struct t_uaTblEntry {
  uint32_t euid, egid, ruid, rgid;
  uint32_t cpuSoft, cpuHard, fsizeSoft, fsizeHard, memSoft, memHard, stackSoft, stackHard;
  uint32_t filesSoft, filesHard;
  int16_t ppid, pid, gid;
  char version[49];
  uint32_t built;
  uint32_t flags;
  uint32_t termSig;
  uint32_t sigsCaught;
  uint32_t pending, caught, masked;
  uint32_t title;
  uint32_t maxThreads;
  uint32_t state;
  uint32_t virtSize;
  uint32_t textSize;
  char command[kCommandSize + 1];  // terminated here even when the field is full
};
t_uaTblEntry decodeUaEntry(const uint8_t* in);

}  // namespace ozk
