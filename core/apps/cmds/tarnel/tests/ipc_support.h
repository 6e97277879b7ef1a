// Helpers of the IPC tests: an example handler process of the test's phone root, and
// a capture of standard output that receive threads may write to at any time.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kit.h"

namespace ipc_test {

// zelhandler on a socket path, driven through its standard input.
class Handler {
 public:
  Handler(const kit::Root& root, const std::string& socketPath, const std::vector<std::string>& commands = {})
      : path(socketPath) {
    std::vector<std::string> argv = {"zelhandler"};
    for (const std::string& c : commands) {
      argv.push_back("-c");
      argv.push_back(c);
    }
    argv.push_back(socketPath);
    proc_ = root.spawn(argv);
    std::string first = next(5000);
    if (first != "listening " + socketPath) ADD_FAILURE() << "handler did not start: " << first;
  }

  // Sends a control line and waits for its "ok"; event lines on the way are kept.
  void control(const std::string& line) {
    proc_->send(line + "\n");
    for (;;) {
      bool ok = false;
      std::string l = proc_->line(10000, &ok);
      if (!ok) {
        ADD_FAILURE() << "no answer to '" << line << "'";
        return;
      }
      if (l == "ok") return;
      events_.push_back(l);
    }
  }

  // Waits for the next event; "" when none came in time.
  std::string event(int timeoutMs = 5000) {
    if (!events_.empty()) {
      std::string e = events_.front();
      events_.pop_front();
      return e;
    }
    return next(timeoutMs);
  }

  // Waits for an event equal to want, skipping others; false when it did not come.
  bool expect(const std::string& want, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      std::string e = event(left);
      if (e == want) return true;
      if (e.empty()) return false;
    }
  }

  void kill() {
    proc_->kill(SIGKILL);
    proc_->wait(5000);
  }

  const std::string path;

 private:
  std::string next(int timeoutMs) {
    bool ok = false;
    std::string l = proc_->line(timeoutMs, &ok);
    return ok ? l : "";
  }
  std::unique_ptr<kit::Proc> proc_;
  std::deque<std::string> events_;
};

// Standard output of this process, into memory, for as long as the object lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    mem_ = ::memfd_create("stdout", MFD_CLOEXEC);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(mem_, STDOUT_FILENO);
  }
  ~StdoutCapture() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(mem_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written so far.
  std::string all() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(mem_, buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }
  // What was written since the last take().
  std::string take() {
    std::string everything = all();
    std::string fresh = everything.substr(mark_);
    mark_ = everything.size();
    return fresh;
  }
  // Waits until text appears after the mark, then moves the mark past it.
  bool expect(const std::string& text, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::string everything = all();
      size_t at = everything.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int mem_ = -1, saved_ = -1;
  size_t mark_ = 0;
};

// Polls cond every few milliseconds for up to timeoutMs.
template <class F>
bool eventually(F cond, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ipc_test
