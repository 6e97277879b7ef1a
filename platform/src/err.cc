/*
 * Prints warnings and fatal messages to stderr after the program's name, optionally followed by
 * the errno text; err and errx then exit with the given status. The printing is done by report,
 * which takes errno as a value because its own output calls may change it.
 */
#include "plat/err.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {
namespace {

void report(bool withErrno, int savedErrno, const char* fmt, va_list ap) {
  // Puts earlier normal output ahead of the message when both streams share a destination.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", __progname);
  if (fmt != nullptr) {
    std::vfprintf(stderr, fmt, ap);
    if (withErrno) std::fputs(": ", stderr);
  }
  if (withErrno) std::fputs(std::strerror(savedErrno), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void vwarn(const char* fmt, va_list ap) { report(true, errno, fmt, ap); }
void vwarnx(const char* fmt, va_list ap) { report(false, 0, fmt, ap); }

void warn(const char* fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  report(true, saved, fmt, ap);
  va_end(ap);
}

void warnx(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report(false, 0, fmt, ap);
  va_end(ap);
}

void err(int status, const char* fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  report(true, saved, fmt, ap);
  va_end(ap);
  std::exit(status);
}

void errx(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report(false, 0, fmt, ap);
  va_end(ap);
  std::exit(status);
}

}  // namespace zel
