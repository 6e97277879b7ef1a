// The name tables of the core viewer, and its time text. An index outside its table has no name: it is
// shown as its number, so a damaged entry still says what it held.
#pragma once
#include <cstdint>
#include <string>

namespace ozk {

std::string threadStateName(uint32_t i);
std::string processStateName(uint32_t i);
std::string eventName(uint32_t i);
std::string rebootCauseName(uint32_t cause);  // causes 1 to 5
// Context types: a value above 4 counts as 0, "unknown ".
const char* contextTypeName(uint32_t type);

// The C library's ctime text of a phone time value (local time), newline included.
std::string ctimeText(uint32_t t);

}  // namespace ozk
