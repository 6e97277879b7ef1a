// The debug shell's own reading of a master trace file, and the flag-name rule over
// the names it stored, for any file content.
#include <cstddef>
#include <cstdint>

#include "fuzzroot.h"
#include "trace_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("/etc/trace/f.master.trc", data, size);
  tarnel::traceRecord records[tarnel::TRC_PROCESS_COUNT];
  tarnel::traceRecord& rec = records[0];
  tarnel::trc_load_info("f", &rec);
  // A second read keeps what the first stored and adds only unnamed bits.
  rec.loaded = 0;
  tarnel::trc_load_info("f", &rec);
  uint32_t named = tarnel::trc_flag_mask(&rec, "ALL", nullptr);
  // A stored name always selects a named bit (its own, or a lower one it begins).
  for (const char* name : rec.flagNames)
    if (name != nullptr && (tarnel::trc_flag_mask(&rec, name, nullptr) & named) == 0) __builtin_trap();
  tarnel::trc_free_info(records);
  return 0;
}
