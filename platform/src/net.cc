/*
 * Stores the phone's IPv4 address, mask and gateway as one line of dotted text and reads them
 * back. In memory they are numbers in host byte order, converted at the text and socket
 * boundaries.
 */
#include "plat/net.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>

#include "plat/calls.h"
#include "plat/root.h"

namespace plat {
namespace {

bool parse(const char* text, uint32_t* out) {
  struct in_addr a;
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

std::string dotted(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
  return buf;
}

}  // namespace

int32_t setNetParams(const NetParams& p) {
  int32_t rc = zelcall(38, {p.ip, p.mask, p.gateway, 0, 0, 0});
  std::string file = statePath("net");
  std::string tmp = file + ".new";
  FILE* f = std::fopen(tmp.c_str(), "we");
  if (f == nullptr) return rc;
  std::fprintf(f, "%s %s %s\n", dotted(p.ip).c_str(), dotted(p.mask).c_str(), dotted(p.gateway).c_str());
  bool ok = std::fflush(f) == 0;
  ok = std::fclose(f) == 0 && ok;
  // The rename replaces the old settings only once the new ones are written out. The result stays
  // that of the call either way.
  if (ok) std::rename(tmp.c_str(), file.c_str());
  else std::remove(tmp.c_str());
  return rc;
}

bool netParams(NetParams* out) {
  FILE* f = std::fopen(statePath("net").c_str(), "re");
  if (f == nullptr) return false;
  char a[32], b[32], c[32];
  bool ok = std::fscanf(f, "%31s %31s %31s", a, b, c) == 3 && parse(a, &out->ip) && parse(b, &out->mask) &&
            parse(c, &out->gateway);
  std::fclose(f);
  return ok;
}

int getsockname(int fd, struct sockaddr* addr, socklen_t* len) {
  if (::getsockname(fd, addr, len) != 0) return -1;
  if (addr->sa_family != AF_INET || *len < sizeof(sockaddr_in)) return 0;
  auto* in = reinterpret_cast<sockaddr_in*>(addr);
  NetParams p;
  if (in->sin_addr.s_addr == htonl(INADDR_ANY) && netParams(&p)) in->sin_addr.s_addr = htonl(p.ip);
  return 0;
}

}  // namespace plat
