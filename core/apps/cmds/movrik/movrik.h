// movrik: trace-mask control. Lists the trace-controllable processes, shows a trace
// name's bits and values, sets its trace mask, persistent level and base severity,
// silences and restores, writes the user trace files, pushes the kernel parts' values
// through sysctl and tells the running processes it changed to reload (signal 11).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace movrik {

// The whole run; ends the process with its exit status.
[[noreturn]] void run(int argc, char** argv);

// One row of "ps -ax": pid in the first column, command path in the fifth. False for a
// row to pass over: fewer than five fields, a pid of 0 or below, or no program name.
// name is the command's last path component.
bool parsePsRow(std::string_view row, int32_t& pid, std::string& name);

// True for the three kernel trace names, compared whole.
bool isKernelPart(std::string_view name);

// True when the program is one the not-controllable list leaves out.
bool isExcluded(const char* name);

}  // namespace movrik
