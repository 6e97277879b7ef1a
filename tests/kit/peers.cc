#include "peers.h"

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kit {
namespace {

// Whether this namespace has a UDP socket bound to 127.0.0.1:69.
bool port69Bound() {
  std::ifstream udp("/proc/thread-self/net/udp");
  std::string line;
  while (std::getline(udp, line))
    if (line.find(" 0100007F:0045 ") != std::string::npos) return true;
  return false;
}

}  // namespace

std::string peerPath(const std::string& rel) { return std::string(ZEL_PEERS_DIR) + "/" + rel; }

TftpServer::TftpServer(const std::string& dir) {
  std::string prog = peerPath("tftpd-hpa/usr/sbin/in.tftpd");
  if (::access(prog.c_str(), X_OK) != 0) {
    error_ = prog + " is missing: make deps unpacks it";
    return;
  }
  // Standalone in the foreground, chrooted to the folder, as nobody.
  const char* argv[] = {prog.c_str(), "-L", "-a", "127.0.0.1:69", "-u", "nobody", "-s", dir.c_str(), nullptr};
  if (::posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    pid_ = -1;
    error_ = "cannot start " + prog;
    return;
  }
  for (int i = 0; i < 500; ++i) {
    if (port69Bound()) return;
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "in.tftpd ended at start (is lo up with a second address?)";
      return;
    }
    ::usleep(10000);
  }
  error_ = "in.tftpd did not bind 127.0.0.1:69";
}

TftpServer::~TftpServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int st;
  ::waitpid(pid_, &st, 0);
}

}  // namespace kit
