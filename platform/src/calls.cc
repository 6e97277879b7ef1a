/*
 * Records each numbered call with its arguments as one line in host/calls.log, then answers it
 * from an optional file named after the number; separately, one process-wide lock backs the
 * critical section.
 */
#include "plat/calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "plat/root.h"

namespace plat {

int32_t zelcall(int number, std::initializer_list<uint32_t> args) {
  // The record's folder is made by the append when it is missing.
  std::string dir = statePath("");
  std::string line = std::to_string(number);
  for (uint32_t a : args) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%x", a);
    line += buf;
  }
  line += "\n";
  appendLine(dir + "calls.log", line);
  FILE* f = std::fopen((dir + "calls/" + std::to_string(number)).c_str(), "re");
  if (f == nullptr) return 0;
  long v = 0;
  int e = 0;
  // A file holding "-1 13" returns -1 with errno 13; "-1" alone takes no errno from the file, and
  // text with no leading number gives 0.
  int got = std::fscanf(f, "%ld %d", &v, &e);
  std::fclose(f);
  if (got < 1) v = 0;
  if (got == 2) errno = e;
  return static_cast<int32_t>(v);
}

namespace {
// Not recursive: a thread must leave before it enters again, and only the thread that entered may
// leave.
std::mutex g_critical;
}

void critEnter() { g_critical.lock(); }
void critLeave() { g_critical.unlock(); }

}  // namespace plat
