// The phone-root kit for tests: a short temporary phone root with the built programs
// in its /bin, ways to run them as a user would, and a teardown that leaves nothing
// behind (processes, queues, files).
#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kit {

// build/bin, where the programs were built.
std::string buildBin();

struct Result {
  int status = -1;       // exit status, or -1 when killed by a signal
  int signal = 0;        // the host signal that ended it
  bool timedOut = false;
  std::string out, err;
};

struct RunOpts {
  std::string input;                 // written to stdin, which is then closed
  std::vector<std::string> env;      // extra NAME=VALUE entries
  int timeoutMs = 20000;             // the watchdog: a hanging program fails the test
  int uid = -1;                      // run under this uid and gid (through setpriv)
  std::string cwd;                   // default: the root itself
};

class Root;

// A program started in the background, with pipes to its stdin and stdout.
class Proc {
 public:
  ~Proc();
  pid_t pid() const { return pid_; }
  void send(std::string_view text);
  void closeInput();
  // The next line of its stdout (without the newline); empty string with ok=false on
  // timeout or end.
  std::string line(int timeoutMs = 10000, bool* ok = nullptr);
  // Waits for the process to end; returns its exit status (-1 on signal or timeout).
  int wait(int timeoutMs = 10000);
  void kill(int hostSig);

 private:
  friend class Root;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string buf_;
};

class Root {
 public:
  Root();
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  const std::string& dir() const { return dir_; }
  // Makes this root the one the test process itself uses (plat::root()).
  void activate() const;
  std::string host(std::string_view phonePath) const;
  // Writes a file of the root; a symlink at the path is replaced by the file.
  void write(std::string_view phonePath, std::string_view content, int mode = 0644) const;
  std::string read(std::string_view phonePath) const;
  bool exists(std::string_view phonePath) const;
  void remove(std::string_view phonePath) const;
  // Installs a program of the build under another name in /bin (a traced stand-in).
  void install(std::string_view program, std::string_view asName) const;
  // Pins the phone clock (the trace files' time stamps, date...).
  void pinClock(time_t seconds) const;

  // argv[0] without a "/" is a program of the root's /bin; with a leading "/" a phone path.
  Result run(const std::vector<std::string>& argv, const RunOpts& opts = {}) const;
  std::unique_ptr<Proc> spawn(const std::vector<std::string>& argv, const RunOpts& opts = {}) const;

  // Every process that runs in this root.
  std::vector<pid_t> processes() const;

  // The host path of a program named as run() takes it.
  std::string program(const std::string& argv0) const;
  // The environment the root's programs get: the caller's, with ZEL_ROOT, PATH with the
  // root's /bin and /sbin first, TZ=UTC, then opts.env (whose entries win).
  std::vector<std::string> environment(const RunOpts& opts) const;

 private:
  pid_t start(const std::vector<std::string>& argv, const RunOpts& opts, int in, int out, int err) const;
  std::string dir_;
};

}  // namespace kit
