// date: prints the phone's time in a format, or sets the phone's clock (the simulated
// clock of the host layer) and the kernel's time-zone values.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "plat/clock.h"
#include "plat/err.h"
#include "plat/getopt.h"
#include "plat/num.h"
#include "plat/signals.h"
#include "settime.h"
#include "zel/procentry.h"

namespace date {
namespace {

constexpr size_t kOutMax = 1024;
constexpr const char* kDefaultFormat = "%a %b %d %H:%M:%S %Z %Y";

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: %s [-anu] [-d dst] [-r seconds] [-t west] [+format]\n", zel::__progname);
  std::fprintf(stderr, "%-*s[[[[[[cc]yy]mm]dd]HH]MM[.SS]]\n", static_cast<int>(std::strlen(zel::__progname)) + 8, "");
  std::exit(1);
}

[[noreturn]] void badFormat() {
  zel::warnx("illegal time format");
  usage();
}

// atoi and atol as the phone's 32-bit C library has them.
int32_t number(const char* text) { return plat::strtol32(text, nullptr, 10); }

void setTheTime(const char* operand, time_t* tval, bool adjustOnly) {
  if (!parseTime(operand, *tval, tval)) badFormat();
  if (adjustOnly) {
    struct timespec now;
    if (plat::clockGet(&now) != 0) zel::err(1, "Could not get local time of day");
    return;
  }
  // The clock's record is rewritten in place: a termination signal is served only once
  // it is whole, so it never leaves the phone without its time.
  int rc;
  {
    plat::SignalHold hold;
    rc = plat::clockSet({*tval, 0});
  }
  if (rc != 0) zel::err(1, "settimeofday");
}

int setTimeZone(const plat::TimeZone& tz) {
  plat::SignalHold hold;
  return plat::tzSet(tz);
}

}  // namespace

int main(int argc, char** argv, char**) {
  int aflag = 0;
  bool rflag = false;
  time_t tval = 0;
  plat::TimeZone tz = {0, 0};
  for (int ch; (ch = zel::getopt(argc, argv, "ad:nr:ut:")) != -1;) {
    switch (ch) {
      case 'a': ++aflag; break;
      case 'd': tz.dsttime = number(zel::optarg) != 0 ? 1 : 0; break;
      case 'n': break;
      case 'r':
        rflag = true;
        tval = number(zel::optarg);
        break;
      case 'u':
        ::setenv("TZ", "GMT0", 1);
        ::tzset();
        break;
      case 't':
        if (!std::isdigit(static_cast<unsigned char>(zel::optarg[0]))) usage();
        tz.minuteswest = number(zel::optarg);
        break;
      default: usage();
    }
  }
  argv += zel::optind;

  if ((tz.minuteswest != 0 || tz.dsttime != 0) && setTimeZone(tz) != 0) zel::err(1, "settimeofday");
  if (!rflag && plat::time(&tval) == static_cast<time_t>(-1)) zel::err(1, "time");

  const char* format = kDefaultFormat;
  if (*argv && **argv == '+') format = *argv++ + 1;
  if (*argv) setTheTime(*argv++, &tval, aflag > 0);
  if (*argv && **argv == '+') format = *argv + 1;

  char out[kOutMax];
  struct tm tm;
  // A format whose result is empty or does not fit prints an empty line.
  if (localtime_r(&tval, &tm) == nullptr || std::strftime(out, sizeof out, format, &tm) == 0) out[0] = '\0';
  std::printf("%s\n", out);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) zel::err(1, "stdout");
  return 0;
}

}  // namespace date

ZEL_PROGRAM("date", date::main)
