/*
 * Probes for a trace master file by building its path under /etc/trace, and stores the trace mask
 * and base severity kept for the whole process.
 */
#include "zel/trchelp.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "plat/root.h"

namespace zel {

int trcexist(const char* name) {
  char path[256];
  std::snprintf(path, sizeof path, "%s/%s%s", "/etc/trace", name ? name : "", ".master.trc");
  return ::access(plat::path(path).c_str(), F_OK) == 0 ? 1 : 0;
}

void settrctrace(uint32_t mask) { __process_tracemask = mask; }

void settrcseverity(uint32_t severity) { __process_baseseverity = severity; }

}  // namespace zel
