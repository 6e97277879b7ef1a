// The built-in command tables, in the order the shell registers them.
#pragma once
#include "engine.h"

namespace tarnel {

extern const commandTableEntry coreCommands[];
extern const commandTableEntry dhcpCommands[];
extern const commandTableEntry dulmarnCommands[];
extern const commandTableEntry pcdCommands[];
extern const commandTableEntry netServicesCommands[];
extern const commandTableEntry initCommands[];
extern const commandTableEntry showCommands[];
extern const commandTableEntry dspCommands[];
extern const commandTableEntry ntpCommands[];
extern const commandTableEntry processCommands[];
extern const commandTableEntry jvmCommands[];
extern const commandTableEntry secdCommands[];
extern const commandTableEntry flashfsCommands[];

// The thirteen tables in registration order, ended by a null entry.
extern const commandTableEntry* const builtinCommandTables[];

}  // namespace tarnel
