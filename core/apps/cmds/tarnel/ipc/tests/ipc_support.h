// Helpers of the IPC tests: an example handler process of the test's phone root, and
// a capture of standard output that receive threads may write to at any time.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <memory>
#include <string>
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

// The shell's own socket files under the root's /usr/tmp.
inline std::vector<std::string> shellSockets(const kit::Root& root) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(root.host("/usr/tmp").c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "tarnel2", 7) == 0) found.emplace_back(e->d_name);
    ::closedir(d);
  }
  return found;
}

}  // namespace ipc_test
