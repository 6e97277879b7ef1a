// A phone root with the daemon running as a user would start it: the inetd and secd
// stand-ins answering from configurations of the test's own, a scripted transfer
// program at /sbin/tftpd, and a client socket of the test's own for the requests.
// Records are laid out by python3's struct module; replies are read by offset.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit.h"

namespace qtest {

// Lines of the scripted /sbin/tftpd's plan, one for each call in turn (the last one
// repeats): a number is its exit status, after writing "from ADDR: SRC" to the
// destination when it is 0; "kill" ends it by SIGKILL; "slow" writes the file after
// two seconds and exits 0. Every call appends "ARGC ARGS" to /var/log/tftpd.log.
extern const char kScriptedTftpd[];

// A t_quorlinCmd record. src and dst are python bytes expressions.
std::string record(unsigned cmd, unsigned block, unsigned serverIndex, unsigned secure, const std::string& src,
                   const std::string& dst);
std::string request(const std::string& src, const std::string& dst, unsigned secure = 0, unsigned block = 1);
std::string serverQuery(unsigned index, unsigned block = 1);

uint32_t statusOf(const std::string& reply);
std::string srcFileOf(const std::string& reply);
std::string serverOf(const std::string& reply);

class Daemon {
 public:
  // secd "" runs no security daemon at all.
  Daemon(const std::string& inetdConf, const std::string& secdConf, const std::string& plan = "0\n");
  ~Daemon();

  kit::Root root;

  void startInetd(const std::string& conf);
  void stopInetd();
  // Writes a new configuration and waits until inetd took it (and signalled).
  void reconfigureInetd(const std::string& conf);
  void startQuorlin();

  void send(const std::string& rec) const;
  // The next reply, "" when none came within the time.
  std::string reply(int timeoutMs = 15000) const;
  // send, then reply.
  std::string ask(const std::string& rec, int timeoutMs = 15000) const;

  // The scripted transfer program's calls, one "ARGC ARGS" line each.
  std::vector<std::string> calls() const;
  std::string trace() const { return root.read("/var/log/trace.log"); }
  // Waits until the daemon's trace holds the text.
  bool traced(const std::string& text, int timeoutMs = 10000) const;
  pid_t quorlinPid() const { return quorlin_ ? quorlin_->pid() : -1; }
  kit::Proc* quorlin() { return quorlin_.get(); }

 private:
  std::unique_ptr<kit::Proc> inetd_, secd_, quorlin_;
  int client_ = -1;
  int reloads_ = 0;
};

}  // namespace qtest
