// Binds a local datagram socket to a phone path, after unlinking a stale file there.
#pragma once

namespace zel {

constexpr int kLocalPathMax = 104;  // the phone's sun_path field

// The result of bind: 0, or -1 with errno. A phone path of 104 characters or more,
// or one whose host path does not fit the host's socket address, gives ENAMETOOLONG.
int localbind(int sock, const char* path);

}  // namespace zel
