// The shell's trace records: per trace process, the bits this run of the shell has
// switched on and the flag names its master file gives them. The shell never writes
// trace files itself; it hands each new mask to movrik.
#pragma once
#include <cstdint>

namespace tarnel {

constexpr int kTraceFlagBits = 28;  // categories are bits 0 to 27
constexpr char kMovrikProgram[] = "/bin/movrik";
constexpr char kTraceMasterDir[] = "/etc/trace";
constexpr char kTraceMasterSuffix[] = ".master.trc";

struct traceRecord {
  // Bits switched on by this run of the shell; the master file's default mask is not
  // the starting point.
  uint32_t enabledMask = 0;
  // Owned flag names, index = bit number.
  char* flagNames[kTraceFlagBits] = {};
  // Set once the master file was read with a base severity; until then every command
  // that needs the record reads the file again.
  int loaded = 0;
};

// The trace processes the debug commands drive, one record each.
enum traceProcess : int {
  TRC_DULMARN,
  TRC_GELMARN,
  TRC_FOSMARN,
  TRC_PCD,
  TRC_DHCP,
  TRC_DNS,
  TRC_VORSELD,
  TRC_INETD,
  TRC_INIT,
  TRC_QUORLIN,
  TRC_DSP,
  TRC_NTP,
  TRC_SECD,
  TRC_PROCESS_COUNT
};

extern traceRecord traceRecords[TRC_PROCESS_COUNT];
// The trace name of each record, as movrik and trcexist take it.
extern const char* const traceRecordNames[TRC_PROCESS_COUNT];

// Loads the record from the name's master file once: 0 loaded (now or before), 5 no
// name or record, 4 the file cannot be opened, 1 the file has no base-severity line.
int trc_load_info(const char* traceName, traceRecord* record);

// The bits a flag name selects (every named bit for a name beginning with "ALL"), or
// the bits of a null-ended list of flag names when no name is given.
uint32_t trc_flag_mask(const traceRecord* record, const char* flagName, const char* const* flagList);

// Switches the selected bits on (or off, negated) and runs movrik with the new mask;
// the status of the run (0, or 2 when movrik cannot be started).
int trc_set_flags(traceRecord* record, const char* flagName, const char* traceName, const char* const* flagList,
                  int negated);

// Frees the flag names of all TRC_PROCESS_COUNT records and puts every record back to
// its start state, so nothing refers to a freed name afterwards.
void trc_free_info(traceRecord* records);

// movrik's "restore every process to its master defaults" line.
int trc_restore_all();
// Sets the base severity of the Java virtual machine's process image.
int trc_set_jvm_severity(const char* severityName);

}  // namespace tarnel
