// A private network namespace for a test: servers on port 69, raw ICMP and the like
// get a loopback of their own, so nothing a test sends leaves the machine and no port
// is shared with the host or with another test.
#pragma once
#include <string>

namespace kit {

// Moves the calling thread, and every process it starts from now on, into a new
// network namespace with lo up, holding 127.0.0.1 and 127.0.0.2 (a server that binds
// 127.0.0.1 will not start while that is the only address). Returns "" or why not.
std::string privateNetwork();

// Writes a network sysctl ("net/ipv4/icmp_echo_ignore_all") of this namespace only:
// refused (false) while the caller still shares the network namespace of process 1.
bool netSysctl(const std::string& name, const std::string& value);

}  // namespace kit
