// Numbers from text with the phone's 32-bit semantics: what a 32-bit strtoul/strtol gives,
// saturation and ERANGE included, on a host whose long is 64 bits.
#pragma once
#include <cstdint>

namespace plat {

// As strtoul with a 32-bit unsigned long: base 0 detects "0x" and leading-0 octal; a
// leading "-" negates modulo 2^32; a magnitude above 0xFFFFFFFF gives 0xFFFFFFFF and
// errno ERANGE. *end (when given) points after the last digit used, or at text when
// there was none. errno is left alone on success.
uint32_t strtoul32(const char* text, char** end, int base);

// As strtol with a 32-bit long: saturates at INT32_MIN/INT32_MAX with ERANGE.
int32_t strtol32(const char* text, char** end, int base);

// A whole text that is a decimal number (sign allowed, no blanks) within 32 bits:
// true with *out set; false for anything else (empty, other characters, out of range).
bool decimal32(const char* text, int32_t* out);

}  // namespace plat
