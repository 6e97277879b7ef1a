// Local socket addresses of phone paths, and binding a local socket to one after
// unlinking a stale socket there.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>

namespace zel {

constexpr int kLocalPathMax = 104;  // the phone's sun_path field

// The host address of a phone path: 0 with *addr and *len set, or -1 with errno
// ENAMETOOLONG when the path has 104 characters or more, or its host path does not fit
// the host's socket address (EINVAL for no path).
int localaddr(const char* path, struct sockaddr_un* addr, socklen_t* len);

// The result of bind: 0, or -1 with errno (as localaddr for a path that does not fit).
// Only a socket at the path is removed first; anything else there makes bind fail
// (EADDRINUSE) and is left as it was.
int localbind(int sock, const char* path);

}  // namespace zel
