/*
 * Parses integers with 32-bit limits, whatever the width of the host's long. The shared scan
 * yields a sign, a magnitude and the end position; strtoul32 and strtol32 then apply their own
 * ranges.
 */
#include "plat/num.h"

#include <cctype>
#include <cerrno>

namespace plat {
namespace {

struct Parsed {
  bool negative = false;
  bool overflow = false;  // magnitude above 0xFFFFFFFF
  uint64_t magnitude = 0;
  const char* end;
};

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base allowed, so it ends the digit loop.
  return 99;
}

// The shared scan of strtoul/strtol: blanks, sign, base prefix, digits.
Parsed scan(const char* text, int base) {
  Parsed r;
  r.end = text;
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return r;
  }
  const char* s = text;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  if (*s == '+' || *s == '-') {
    r.negative = (*s == '-');
    ++s;
  }
  // The prefix counts only with a hex digit after it: "0xg" reads as 0 and ends at the "x".
  if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
      digitValue(s[2]) < 16) {
    s += 2;
    base = 16;
  } else if (base == 0) {
    base = (s[0] == '0') ? 8 : 10;
  }
  const char* first = s;
  while (digitValue(*s) < base) {
    // After an overflow the digits are still consumed, so end lands behind the whole number, but
    // the magnitude no longer grows and cannot wrap.
    if (!r.overflow) {
      r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*s));
      if (r.magnitude > 0xFFFFFFFFull) r.overflow = true;
    }
    ++s;
  }
  // Without digits end stays at the start of text, before any blanks or sign.
  if (s != first) r.end = s;
  return r;
}

}  // namespace

uint32_t strtoul32(const char* text, char** end, int base) {
  Parsed r = scan(text, base);
  if (end) *end = const_cast<char*>(r.end);
  if (r.overflow) {
    errno = ERANGE;
    return 0xFFFFFFFFu;
  }
  uint32_t v = static_cast<uint32_t>(r.magnitude);
  // Negation wraps: "-1" gives 0xFFFFFFFF without an error.
  return r.negative ? static_cast<uint32_t>(0u - v) : v;
}

int32_t strtol32(const char* text, char** end, int base) {
  Parsed r = scan(text, base);
  if (end) *end = const_cast<char*>(r.end);
  if (r.negative) {
    // The negative side reaches one further, so "-2147483648" is valid.
    if (r.overflow || r.magnitude > 0x80000000ull) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<int32_t>(-static_cast<int64_t>(r.magnitude));
  }
  if (r.overflow || r.magnitude > 0x7FFFFFFFull) {
    errno = ERANGE;
    return INT32_MAX;
  }
  return static_cast<int32_t>(r.magnitude);
}

bool decimal32(const char* text, int32_t* out) {
  const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
  // Refuses the leading blanks that strtol32 would skip.
  if (digits[0] < '0' || digits[0] > '9') return false;
  char* end;
  int saved = errno;
  // Cleared so that a range error shows, then put back for the caller.
  errno = 0;
  int32_t v = strtol32(text, &end, 10);
  bool ok = errno == 0 && *end == '\0';
  errno = saved;
  if (ok) *out = v;
  return ok;
}

}  // namespace plat
