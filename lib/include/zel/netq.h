// The queries a program puts to the network-services daemon inetd: DHCP information,
// the dynamic TFTP server, DNS lookups by name and by address, a port-configuration
// value. Each sends one request on "inetd_msg_que" and waits, without a time limit,
// for the reply that carries this process's id as its message type.
//
// They live in namespace zel, beside the C library's own resolver calls of the same
// names; the DNS lookups fill the C library's struct hostent and set its h_errno.
// Not reentrant: the DNS results are static, one per lookup function.
#pragma once
#include <cstdint>
#include <netdb.h>
#include <sys/socket.h>

#include "zel/inetdmsg.h"

namespace zel {

// 0 with the record filled, else an errno value (12 when memory runs out).
int getdhcpinfo(t_dhcpInfo* out);

// 0 with the server's address (network order) stored, else an errno value.
int getdynamictftp(uint32_t* out);

// The result, overwritten by the next call, or NULL. h_errno: 0 found, 1 empty name,
// 2 no reply, 3 bad argument or local failure, else inetd's status for the name.
struct hostent* gethostbyname(const char* name);

// As gethostbyname for the 4-byte IPv4 address at addr (network order); len and
// type are not used. h_errno -1 when inetd found nothing.
struct hostent* gethostbyaddr(const void* addr, socklen_t len, int type);

// inetd's result word for the port, or -1 on any failure.
int getportcfg(int port);

// Sends a status report of the tftp or ping command on the queue (opened by the caller,
// who reports a missing queue in its own words): the record in a zeroed request buffer,
// the bytes after its type word, waiting for room on the queue; no reply comes.
// 0, or the errno of a send that failed (a message type of 0 or below cannot be sent).
int sendStatusReport(int inetdMsgQue, const t_inetdStatusRsp& report);

}  // namespace zel
