/*
 * Runs a TFTP server for the life of one object. The constructor spawns it, then polls the
 * kernel's UDP table until port 69 of the address is bound, the child exits or the tries run out;
 * failures are put in error_. The destructor ends the child that pid_ still names.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kit {
namespace {

// Whether this namespace has a UDP socket bound to port 69 of the address.
bool port69Bound(const std::string& address) {
  struct in_addr a;
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  char bound[32];
  std::snprintf(bound, sizeof bound, " %08X:0045 ", a.s_addr);  // as the kernel prints it
  std::ifstream udp("/proc/thread-self/net/udp");
  std::string line;
  while (std::getline(udp, line))
    if (line.find(bound) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string peerPath(const std::string& rel) { return std::string(ZEL_PEERS_DIR) + "/" + rel; }

TftpServer::TftpServer(const std::string& dir, const std::string& address) {
  std::string prog = peerPath("tftpd-hpa/usr/sbin/in.tftpd");
  if (::access(prog.c_str(), X_OK) != 0) {
    error_ = prog + " is missing: make deps unpacks it";
    return;
  }
  // Standalone in the foreground, chrooted to the folder, as nobody.
  std::string listen = address + ":69";
  const char* argv[] = {prog.c_str(), "-L", "-a", listen.c_str(), "-u", "nobody", "-s", dir.c_str(), nullptr};
  if (::posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    pid_ = -1;
    error_ = "cannot start " + prog;
    return;
  }
  // 500 tries 10 ms apart: about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (port69Bound(address)) return;
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // Already reaped, so the destructor must not signal this pid.
      pid_ = -1;
      error_ = "in.tftpd ended at start (is lo up with a second address?)";
      return;
    }
    ::usleep(10000);
  }
  // pid_ stays set here, so the destructor still stops the server.
  error_ = "in.tftpd did not bind " + listen;
}

TftpServer::~TftpServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int st;
  ::waitpid(pid_, &st, 0);
}

}  // namespace kit
