// The phone's own network parameters as its kernel keeps them: set by the numbered
// call 38, and reported as the local address of a socket that is not bound to one.
// On the host they are the root's network state, host/net: one line "ip mask gateway"
// in dotted form (the skeleton's holds the defaults a root starts with).
#pragma once
#include <cstdint>
#include <sys/socket.h>

namespace plat {

struct NetParams {
  uint32_t ip = 0, mask = 0, gateway = 0;  // first dotted part in the top byte
};

// Call 38 with the three values and a record of three zero words; the values become
// the root's state. The call's result.
int32_t setNetParams(const NetParams& p);
// The root's state; false when it has none.
bool netParams(NetParams* out);

// getsockname as the phone answers it: an IPv4 socket bound to no address reports
// the phone's own IP.
int getsockname(int fd, struct sockaddr* addr, socklen_t* len);

}  // namespace plat
