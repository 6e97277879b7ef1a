// Real servers that tests run as peers. Those whose packages would start a service on
// installation are unpacked by scripts/deps.sh under build-peers/ instead, and started
// here with a configuration of the test's own.
#pragma once
#include <string>
#include <sys/types.h>

namespace kit {

// Host path of a file of an unpacked peer package ("tftpd-hpa/usr/sbin/in.tftpd").
std::string peerPath(const std::string& rel);

// Debian's tftpd-hpa on port 69 of a loopback address (127.0.0.1, or 127.0.0.2, which
// privateNetwork also gives lo), serving a folder (host path; it must be readable by
// "nobody", whom the server becomes). Start it inside a private network namespace.
class TftpServer {
 public:
  explicit TftpServer(const std::string& dir, const std::string& address = "127.0.0.1");
  ~TftpServer();
  TftpServer(const TftpServer&) = delete;
  TftpServer& operator=(const TftpServer&) = delete;
  // "" once it serves, else why it does not.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace kit
