#include "zel/termsig.h"

#include <unistd.h>

#include "plat/signals.h"
#include "plat/progname.h"

namespace zel {
namespace {

// Appends src to buf at *at, keeping room for the terminator.
void put(char* buf, int size, int* at, const char* src) {
  while (*src && *at < size - 1) buf[(*at)++] = *src++;
  buf[*at] = '\0';
}

}  // namespace

int termSignalMessage(char* buf, int size, int phoneSig) {
  if (size <= 0) return 0;
  int at = 0;
  buf[0] = '\0';
  const char* text = (phoneSig >= 0 && phoneSig < plat::ZNSIG) ? sys_siglist[phoneSig] : sys_siglist[0];
  put(buf, size, &at, __progname);
  put(buf, size, &at, ": Signal ");
  put(buf, size, &at, text);
  put(buf, size, &at, " received\n");
  return at;
}

void onTermSignal(int phoneSig) {
  // Runs inside a signal handler: no stdio, no exit handlers, only write and _exit.
  char msg[256];
  int n = termSignalMessage(msg, sizeof msg, phoneSig);
  ssize_t w = ::write(1, msg, static_cast<size_t>(n));
  (void)w;
  ::_exit(0);
}

}  // namespace zel
