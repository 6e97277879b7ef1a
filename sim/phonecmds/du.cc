// du: disk usage under a phone path in 1K blocks, one line per folder after the folders
// inside it, then the total of the path itself. -L follows symbolic links (each file
// counted once); -r reports folders that cannot be read, as the phone's does anyway.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "plat/root.h"
#include "plat/getopt.h"
#include "zel/procentry.h"

namespace {

bool follow = false;
std::set<std::pair<dev_t, ino_t>> seen;

// Blocks of the phone path and everything below it; folders print their line.
long long usage(const std::string& phonePath) {
  struct stat st;
  std::string host = plat::path(phonePath);
  if ((follow ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, phonePath.c_str(), std::strerror(errno));
    return 0;
  }
  if (!seen.insert({st.st_dev, st.st_ino}).second) return 0;
  long long kb = static_cast<long long>(st.st_blocks) / 2;
  if (!S_ISDIR(st.st_mode)) return kb;
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, phonePath.c_str(), std::strerror(errno));
    return kb;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    kb += usage(phonePath + (phonePath.ends_with("/") ? "" : "/") + e->d_name);
  }
  ::closedir(d);
  std::printf("%lld\t%s\n", kb, phonePath.c_str());
  return kb;
}

}  // namespace

namespace du {

int main(int argc, char** argv, char**) {
  int c;
  while ((c = zel::getopt(argc, argv, "rL")) != -1) {
    if (c == 'L') follow = true;
    if (c == '?') {
      std::fprintf(stderr, "usage: %s [-rL] path ...\n", zel::__progname);
      return 1;
    }
  }
  if (zel::optind == argc) usage(".");
  for (int i = zel::optind; i < argc; ++i) usage(argv[i]);
  return 0;
}

}  // namespace du

ZEL_PROGRAM("du", du::main)
