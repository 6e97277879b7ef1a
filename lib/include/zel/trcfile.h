// The trace files of a trace name: the master file under "/etc/trace", installed with
// the system, which names the trace categories and gives the defaults, and the user
// file under "/usr/local/trace", which movrik writes with the current values. The
// trace runtime (loadtrc) reads both; movrik and the debug shell use this reader and
// writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "plat/trace.h"

namespace zel {

inline constexpr char kTrcMasterDir[] = "/etc/trace";
inline constexpr char kTrcMasterSuffix[] = ".master.trc";
inline constexpr char kTrcUserDir[] = "/usr/local/trace";
inline constexpr char kTrcUserSuffix[] = ".trc";
constexpr size_t kTrcPathMax = 256;  // the phone's path buffers
constexpr int kTrcBits = 28;         // categories are bits 0 to 27

// Statuses of the reader and the writer (the phone's EINVAL and ENOENT).
constexpr int TRC_INVALID = 22;  // no record or values, or an unusable name
constexpr int TRC_NOFILE = 2;    // the file cannot be opened, created or written

// Flags readMasterTrc ORs into its status for faults in the master file's content.
// All carry 0xFFFF0000, which no loader status has.
constexpr int TRC_BAD_LINE = static_cast<int>(0xFFFF0010u);  // a bit line it cannot read
constexpr int TRC_DUP_BIT = static_cast<int>(0xFFFF0008u);   // a bit defined twice
constexpr int TRC_NO_MEMORY = static_cast<int>(0xFFFF0200u);

// A category's definition; the bit is defined when name is set. Texts are malloc'd.
struct t_trcDef {
  char* name;
  char* description;
};

// A trace name's current values and its category definitions, index = bit number.
// The record owns the 56 texts; freeTrcDefs frees them.
struct t_trcMaster {
  t_trcValues values;
  t_trcDef defs[kTrcBits];
};

// A name that can be a trace file's: not empty and without "/", so it never leaves
// the trace directories. Dots are fine ("kestrom.zel").
bool trcNameOk(const char* name);

// The current values (loadtrc) and the bit definitions of the master file, its lines
// read whole (TrcLines). 0 when all was read cleanly; 22 for a missing record or an
// unusable name; 2 when the master file cannot be opened or read (the values are
// filled all the same); otherwise loadtrc's status with the TRC_* flags ORed in.
// Reading never stops at a fault.
int readMasterTrc(t_trcMaster* out, const char* name);

// Writes the name's user file whole: to a new file beside it, then renamed over the
// old one, so a failure leaves the old file as it was. 0 written; 22 for no values
// or an unusable name; 2 when the file cannot be created or written.
int savetrc(const char* name, const t_trcValues* values);

// The severity name of a value, or "0x%08X" for any value that is not one of the nine,
// cut to fit size bytes.
void severityName(char* buffer, size_t size, uint32_t value);

// Frees the 28 definitions; a null record does nothing.
void freeTrcDefs(t_trcMaster* master);

// Owner ids of user files: the phone's account of that name, 256 when the name is
// empty or has no account.
uid_t uidOfUser(const char* user);
gid_t gidOfGroup(const char* group);

}  // namespace zel
