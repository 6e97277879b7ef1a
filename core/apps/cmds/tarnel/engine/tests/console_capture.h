// Test helpers for the engine: capture of what it prints, and a fixture that gives
// each test a phone root and an empty engine.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "kit.h"
#include "tarnel.h"

namespace tarnel_test {

// Standard output of this process, into memory, for as long as the object lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    mem_ = ::memfd_create("stdout", MFD_CLOEXEC);
    saved_ = ::dup(STDOUT_FILENO);
    if (mem_ < 0 || saved_ < 0) throw std::runtime_error("capture");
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
    std::fflush(stdout);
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

// Everything written to standard output (by the engine and by the programs it runs)
// while fn runs.
std::string captureStdout(const std::function<void()>& fn);

// Every registered command (the full command of each leaf), level by level in walk order.
std::vector<std::string> registeredCommands();

// A handler that records its calls.
struct HandlerCall {
  std::vector<std::string> argv;
  int negated;
  std::string token;
};
extern std::vector<HandlerCall> g_calls;
extern int g_handlerResult;
int recordingHandler(int argc, char** argv, int negated, tarnel::commandNode* node);

// Registers a command with the recording handler (and a description and help text).
int reg(const char* command, const char* descr = nullptr, const char* help = nullptr);
int regAlias(const char* command, const char* target);
int regExternal(const char* command, const char* handlerPath);

// Resolution of a line, as execution does it (aliases followed).
struct Resolved {
  int status;
  std::string token;  // the node's token, empty without node
  std::vector<std::string> argv;
  int negated;
  std::string text;  // the text as resolution left it
};
Resolved resolve(const char* line, bool followAliases = true);

// Executes a line and returns what it printed.
std::string exec(const char* line, int* status = nullptr);

class Engine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  kit::Root root;
};

}  // namespace tarnel_test
