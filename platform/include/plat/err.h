// The C library's err/warn forms: "<built-in name>: <message>[: <errno text>]\n" on stderr.
#pragma once
#include <cstdarg>

#include "plat/progname.h"

namespace zel {

[[noreturn]] void err(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void errx(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warnx(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vwarn(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void vwarnx(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

}  // namespace zel
