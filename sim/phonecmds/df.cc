// df: free space of the phone's file system, which here is the folder of the phone
// root. -h gives sizes in K, M and G.
#include <cstdio>
#include <string>
#include <sys/statvfs.h>

#include "plat/root.h"
#include "plat/getopt.h"
#include "zel/procentry.h"

namespace {

// Without human the size is cut down to whole K. With it, v is divided by 1024 until it is below
// 1024, with one decimal under 10: 1536 bytes give "1" or "1.5K".
std::string size(unsigned long long bytes, bool human) {
  char text[32];
  if (!human) {
    std::snprintf(text, sizeof text, "%llu", bytes / 1024);
    return text;
  }
  const char* units = "KMGT";
  double v = static_cast<double>(bytes) / 1024;
  int u = 0;
  // The limit on u keeps units[u] inside "KMGT", so larger sizes stay in T.
  while (v >= 1024 && u < 3) {
    v /= 1024;
    ++u;
  }
  std::snprintf(text, sizeof text, v < 10 ? "%.1f%c" : "%.0f%c", v, units[u]);
  return text;
}

}  // namespace

namespace df {

int main(int argc, char** argv, char**) {
  bool human = false;
  int c;
  while ((c = zel::getopt(argc, argv, "h")) != -1) {
    if (c == 'h') human = true;
    if (c == '?') {
      std::fprintf(stderr, "usage: %s [-h]\n", zel::__progname);
      return 1;
    }
  }
  struct statvfs fs;
  if (::statvfs(plat::path("/").c_str(), &fs) != 0) {
    std::perror(zel::__progname);
    return 1;
  }
  unsigned long long total = static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize;
  unsigned long long avail = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  // Used comes from f_bfree but avail from f_bavail, which leaves out blocks reserved for the
  // superuser, so the two may add up to less than total.
  unsigned long long used = total - static_cast<unsigned long long>(fs.f_bfree) * fs.f_frsize;
  // Rounds up, so 1 byte used of 1000 shows 1%: (100 + 999) / 1000. An empty file system shows 0
  // instead of dividing by zero.
  unsigned capacity = total > 0 ? static_cast<unsigned>((used * 100 + total - 1) / total) : 0;
  std::printf("%-12s %8s %8s %8s %8s  %s\n", "Filesystem", human ? "Size" : "1K-blocks", "Used", "Avail", "Capacity",
              "Mounted on");
  std::printf("%-12s %8s %8s %8s %7u%%  %s\n", "/dev/flash0", size(total, human).c_str(), size(used, human).c_str(),
              size(avail, human).c_str(), capacity, "/");
  return 0;
}

}  // namespace df

ZEL_PROGRAM("df", df::main)
