// A pseudo-terminal driver for interactive programs: starts a program of a phone root
// on a new terminal, types at it, and waits for what it shows.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "kit.h"

namespace kit {

class Pty {
 public:
  // Starts argv (named as Root::run names programs) under a new pseudo-terminal of
  // 80x24, as the session leader with the terminal as its controlling terminal, in the
  // root's environment (RunOpts env and cwd apply; input, uid and timeout do not).
  Pty(const Root& root, const std::vector<std::string>& argv, const RunOpts& opts = {});
  // Starts a host program (argv[0] its host path) the same way, with exactly this
  // environment, in the host folder cwd: a script that makes a phone root of its own.
  Pty(std::vector<std::string> hostArgv, std::vector<std::string> env, const std::string& cwd);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  pid_t pid() const { return pid_; }
  // The terminal's master side: its attributes are the program's terminal's.
  int fd() const { return master_; }

  // Keystrokes as typed ("\r" is the Enter key, "\x04" end of input at a line start).
  void send(std::string_view keys);
  // Sends text followed by the Enter key.
  void line(std::string_view text);

  // Waits until text appears in the output after the mark, then moves the mark past
  // it. False when it did not appear within the time (or the program ended first).
  bool expect(std::string_view text, int timeoutMs = 5000);
  // The output from the mark on, once nothing more has arrived for quietMs, and moves
  // the mark to its end.
  std::string take(int quietMs = 100);

  // Where the mark is in output(): past the last text expect() found.
  size_t mark() const { return mark_; }
  // Everything the program wrote, as the terminal delivered it ("\r\n" line ends).
  const std::string& output() const { return out_; }
  // The same with "\r\n" turned into "\n".
  std::string text() const;

  // Waits for the program to end: its exit status, or -1 (signal or timeout).
  int wait(int timeoutMs = 5000);
  void kill(int hostSig);

 private:
  void start(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd);
  // Reads what is there, waiting up to ms for the first byte; false at the end.
  bool pump(int ms);

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string out_;
  size_t mark_ = 0;
};

}  // namespace kit
