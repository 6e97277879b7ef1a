// The compact date-time operand of date: [[[[[[cc]yy]mm]dd]HH]MM[.SS]].
#pragma once
#include <ctime>

namespace date {

// The time the operand names, its missing leading fields taken from the local time of
// `from`. False when the operand is no such form, a field is out of range, or the
// result is no time the C library can represent.
bool parseTime(const char* operand, time_t from, time_t* out);

}  // namespace date
