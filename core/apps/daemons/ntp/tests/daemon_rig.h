// The built ntp program in a phone root, and a client of its command socket.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "fixture.h"
#include "kit.h"
#include "plat/be.h"

namespace rig {

// Every category at LOG_DEBUG: the user trace file the daemon reads at start.
inline void traceEverything(const kit::Root& root) {
  root.write("/usr/local/trace/ntp.trc", "tracemask 0xFFFF\npersistentlevel LOG_NONE\nbaseseverity LOG_DEBUG\n");
}

// Waits until the log holds the text (from the given offset on); the offset after it.
inline size_t waitLog(const kit::Root& root, const std::string& text, int timeoutMs = 10000, size_t from = 0) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string log = root.read("/var/log/trace.log");
    size_t at = log.size() > from ? log.find(text, from) : std::string::npos;
    if (at != std::string::npos) return at + text.size();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no \"" << text << "\" in the log:\n" << log;
      return std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline int countIn(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A client of "/usr/tmp/ntpcmd", bound to a socket of its own in the root.
class CmdClient {
 public:
  explicit CmdClient(const kit::Root& root, const std::string& name = "/usr/tmp/cmdclient")
      : root_(root), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    struct sockaddr_un me = address(root.host(name));
    ::unlink(me.sun_path);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<struct sockaddr*>(&me), sizeof me), 0) << std::strerror(errno);
  }
  ~CmdClient() { ::close(fd_); }

  static struct sockaddr_un address(const std::string& host) {
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", host.c_str());
    return a;
  }

  // Waits for the daemon's socket to appear.
  bool waitReady(int timeoutMs = 10000) const {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (root_.exists("/usr/tmp/ntpcmd")) return true;
      ::usleep(20000);
    }
    return false;
  }

  // Sends the bytes; the reply, or "" when none came within the time.
  std::string ask(const std::string& record, int timeoutMs = 3000) {
    struct sockaddr_un to = address(root_.host("/usr/tmp/ntpcmd"));
    ssize_t n = ::sendto(fd_, record.data(), record.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    EXPECT_EQ(n, static_cast<ssize_t>(record.size())) << std::strerror(errno);
    struct pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return "";
    char buf[512];
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    return got > 0 ? std::string(buf, static_cast<size_t>(got)) : "";
  }

 private:
  const kit::Root& root_;
  int fd_;
};

// A 132-byte record of big-endian words laid out by python's struct, zero-padded:
// record("iii", "1, 0, 5").
inline std::string record(const std::string& format, const std::string& values) {
  std::string r = kit::py("struct.pack(\">" + format + "\", " + values + ")");
  r.resize(132, '\0');
  return r;
}

inline int32_t word(const std::string& reply, size_t offset) {
  return reply.size() >= offset + 4 ? plat::getBe32s(reinterpret_cast<const uint8_t*>(reply.data()) + offset) : -999;
}

}  // namespace rig
