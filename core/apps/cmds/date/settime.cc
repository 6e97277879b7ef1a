#include "settime.h"

#include <cstring>

namespace date {
namespace {

int pairAt(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The fields of the operand, most significant first; an operand of k pairs gives the
// last k of them.
enum Field { kCentury, kYear, kMonth, kDay, kHour, kMinute, kFields };
struct Range {
  int min, max;
};
constexpr Range kRanges[kFields] = {{0, 99}, {0, 99}, {1, 12}, {1, 31}, {0, 23}, {0, 59}};

}  // namespace

bool parseTime(const char* operand, time_t from, time_t* out) {
  const char* dot = nullptr;
  for (const char* p = operand; *p; ++p) {
    if (*p == '.') {
      if (dot) return false;
      dot = p;
    } else if (*p < '0' || *p > '9') {
      return false;
    }
  }
  struct tm tm;
  if (localtime_r(&from, &tm) == nullptr) return false;
  tm.tm_isdst = -1;  // mktime decides whether daylight saving applies
  tm.tm_sec = 0;
  if (dot) {
    if (std::strlen(dot + 1) != 2) return false;
    tm.tm_sec = pairAt(dot + 1);
    if (tm.tm_sec > 61) return false;
  }
  size_t digits = dot ? static_cast<size_t>(dot - operand) : std::strlen(operand);
  if (digits < 2 || digits > 2 * kFields || digits % 2 != 0) return false;

  int first = kFields - static_cast<int>(digits / 2);
  int century = -1;
  for (int f = first; f < kFields; ++f) {
    int v = pairAt(operand + 2 * (f - first));
    if (v < kRanges[f].min || v > kRanges[f].max) return false;
    switch (f) {
      case kCentury: century = v; break;
      case kYear:
        if (century >= 0)
          tm.tm_year = century * 100 + v - 1900;
        else
          tm.tm_year = (v < 69 ? 2000 : 1900) + v - 1900;
        break;
      case kMonth: tm.tm_mon = v - 1; break;
      case kDay: tm.tm_mday = v; break;
      case kHour: tm.tm_hour = v; break;
      case kMinute: tm.tm_min = v; break;
    }
  }
  // mktime's -1 is also a real second (23:59:59 UTC on the last day of 1969): only the
  // fields it fills in on success tell the two apart.
  tm.tm_wday = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return false;
  *out = t;
  return true;
}

}  // namespace date
