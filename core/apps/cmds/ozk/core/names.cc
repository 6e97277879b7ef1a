/*
 * Turns the numeric codes of a core file into text by indexing fixed tables, and formats time
 * values. Thread, process and event codes share one lookup that starts at 0; reboot causes start
 * at 1.
 */
#include "names.h"

#include <ctime>
#include <iterator>

namespace ozk {
namespace {

const char* const kThreadStates[] = {"userRun", "kernRun", "preempt", "ready",  "rdyswap",
                                     "suspend", "su_swap", "zombie",  "buried", "invalid"};
const char* const kProcessStates[] = {"invalid", "run", "new", "zombie", "stopped"};
const char* const kEvents[] = {"none",   "semaph", "timer",  "pause", "wait",
                               "joined", "suspnd", "I/O",    "signal", "abort",
                               "dying",  "select", "lock",   "cancel", "nodef"};
const char* const kRebootCauses[] = {"Bugtrap", "Power Loss", "Reboot Syscall", "Fail WDT Audit",
                                     "Init Process Exit"};
const char* const kContextTypes[] = {"unknown ", "user    ", "user-sig", "kernel  ", "intr    "};

// N is deduced from the table, so the bound follows its length. With the 5 process states, 4 gives
// "stopped" and 5 gives "5".
template <size_t N>
std::string lookup(const char* const (&table)[N], uint32_t i) {
  return i < N ? table[i] : std::to_string(i);
}

}  // namespace

std::string threadStateName(uint32_t i) { return lookup(kThreadStates, i); }
std::string processStateName(uint32_t i) { return lookup(kProcessStates, i); }
std::string eventName(uint32_t i) { return lookup(kEvents, i); }

// Cause 1 reads entry 0, "Bugtrap". 0 has to be refused before the subtraction, which would wrap
// around, and is shown as "0".
std::string rebootCauseName(uint32_t cause) {
  return cause >= 1 && cause <= std::size(kRebootCauses) ? kRebootCauses[cause - 1]
                                                        : std::to_string(cause);
}

const char* contextTypeName(uint32_t type) {
  return kContextTypes[type < std::size(kContextTypes) ? type : 0];
}

std::string ctimeText(uint32_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  char buf[64];
  // The fallback ends in a newline as asctime_r's text does, because callers print the result
  // without adding one.
  if (localtime_r(&tt, &tm) == nullptr || asctime_r(&tm, buf) == nullptr) return "?\n";
  return buf;
}

}  // namespace ozk
