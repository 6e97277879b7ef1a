/*
 * Tries the text as a numeric address first and asks the resolver only when that fails, so numeric
 * hosts need no lookup.
 */
#include "parseip.h"

#include <arpa/inet.h>
#include <cstring>

#include "zel/netq.h"

namespace ping {

uint32_t pingParseIP(const char* addrStr) {
  struct in_addr a;
  if (::inet_aton(addrStr, &a) != 0) return a.s_addr;
  struct hostent* h = zel::gethostbyname(addrStr);
  if (h == nullptr || h->h_addr_list[0] == nullptr) return 0;
  uint32_t addr;
  std::memcpy(&addr, h->h_addr_list[0], sizeof addr);
  return addr;
}

}  // namespace ping
