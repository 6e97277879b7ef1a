// The server file of the SERVER command, written beside itself and renamed over the old
// one, so a reader never meets half a file and a failed write leaves the old one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clockstate.h"
#include "config.h"
#include "engine.h"
#include "plat/root.h"
#include "plat/trace.h"

namespace ntp {

const char* writeServerConfig(uint32_t primary, uint32_t secondary) {
  if (primary == 0) return nullptr;
  RecordWriteGuard guard;
  std::string final = plat::path(kServerConfigPath);
  std::string temp = final + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  char a[16], b[16];
  std::fprintf(f, "#### Auto-generated NTP config via SERVER cmd #####\n");
  std::fprintf(f, "#\n\n");
  std::fprintf(f, "%s %s %s\n", keywordText(KW_SERVER), dotted(primary, a), keywordText(KW_PREFER));
  if (secondary != 0) std::fprintf(f, "%s %s\n", keywordText(KW_SERVER), dotted(secondary, b));
  bool ok = std::fflush(f) == 0 && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), final.c_str()) != 0) {
    ::unlink(temp.c_str());
    return nullptr;
  }
  zel::syslog(0x10, "Created config file %s\n", kServerConfigPath);
  return kServerConfigPath;
}

}  // namespace ntp
