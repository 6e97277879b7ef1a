/*
 * Runs a program on a pseudo-terminal and gathers what it shows. Output enters only through pump,
 * which appends it to out_; expect, take and wait call it, so nothing is read between those calls.
 * mark_ divides out_ into what earlier calls consumed and what expect and take still look at. Once
 * wait has reaped the child, reaped_ keeps kill and the destructor from signalling a pid that may
 * have been reused.
 */
#include "pty_driver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as wait forever.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Pty::Pty(const Root& root, const std::vector<std::string>& argv, const RunOpts& opts) {
  if (argv.empty()) throw std::runtime_error("empty argv");
  std::vector<std::string> args = argv;
  args[0] = root.program(args[0]);
  start(std::move(args), root.environment(opts), opts.cwd.empty() ? root.dir() : opts.cwd);
}

Pty::Pty(std::vector<std::string> hostArgv, std::vector<std::string> env, const std::string& cwd) {
  if (hostArgv.empty()) throw std::runtime_error("empty argv");
  start(std::move(hostArgv), std::move(env), cwd);
}

void Pty::start(std::vector<std::string> args, std::vector<std::string> env, const std::string& cwd) {
  // The pointers refer into args and env, which must stay unchanged until execve; building them
  // before the fork leaves the child only plain system calls.
  std::vector<char*> a, e;
  for (std::string& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);

  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Descriptors inherited from the test, such as another Pty's master, would otherwise stay open
    // in the program.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
}

Pty::~Pty() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void Pty::send(std::string_view keys) {
  size_t at = 0;
  while (at < keys.size()) {
    ssize_t n = ::write(master_, keys.data() + at, keys.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void Pty::line(std::string_view text) {
  send(text);
  send("\r");
}

bool Pty::pump(int ms) {
  struct pollfd p = {master_, POLLIN, 0};
  int rc = ::poll(&p, 1, ms);
  if (rc < 0) return errno == EINTR;
  // A timeout counts as still open, so callers must watch out_ or the clock themselves.
  if (rc == 0) return true;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) {
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }
  // EIO: every slave end is closed, the program is gone.
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

bool Pty::expect(std::string_view text, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  for (;;) {
    // Searching again from mark_ finds text split across two reads, and gives the last output one
    // more look after pump reports the end.
    size_t at = out_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    int left = msLeft(deadline);
    if (left == 0 || !open) return false;
    open = pump(left);
  }
}

std::string Pty::take(int quietMs) {
  for (;;) {
    size_t before = out_.size();
    // The quiet time starts anew after each chunk, so steady output keeps this loop going.
    if (!pump(quietMs) || out_.size() == before) break;
  }
  std::string got = out_.substr(mark_);
  mark_ = out_.size();
  return got;
}

std::string Pty::text() const {
  std::string t;
  t.reserve(out_.size());
  // Only a "\r" right before "\n" is dropped: "a\rb\r\n" becomes "a\rb\n".
  for (size_t i = 0; i < out_.size(); ++i)
    if (!(out_[i] == '\r' && i + 1 < out_.size() && out_[i + 1] == '\n')) t.push_back(out_[i]);
  return t;
}

int Pty::wait(int timeoutMs) {
  if (reaped_) return status_;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      // Output written just before the exit may still be unread; this takes up to 4096 bytes of it
      // without waiting.
      pump(0);
      return status_;
    }
    if (msLeft(deadline) == 0) return -1;
    // Keep draining, so a program blocked on a full terminal can finish.
    pump(10);
  }
}

void Pty::kill(int hostSig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, hostSig);
}

}  // namespace kit
