// The host names that ping and tftp take: a dotted address, or a name that the
// network-services daemon resolves.
#pragma once
#include <cstdint>

namespace ping {

// The IPv4 address (network order) of a dotted address, else the first address of a
// DNS lookup by name; 0 when neither gives one.
uint32_t pingParseIP(const char* addrStr);

}  // namespace ping
