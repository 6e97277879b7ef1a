/*
 * Runs host commands for fixture bytes, and bounds waits that might otherwise never end. The two
 * python helpers go through hostOutput and turn a non-zero exit into a test failure, yet still
 * return whatever was printed. The watchdog's thread and destructor share two flags under one
 * mutex.
 */
#include "fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "kit.h"
#include "plat/msgq.h"

namespace kit {

bool waitsIn(int task, const std::string& what, int timeoutMs) {
  const std::string file = "/proc/" + std::to_string(task) + "/wchan";
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return false;  // the task has ended
    char name[128] = {};
    size_t n = std::fread(name, 1, sizeof name - 1, f);
    std::fclose(f);
    if (std::string(name, n).find(what) != std::string::npos) return true;
    // Checked after the read, so even a timeout of 0 looks once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string hostOutput(const std::string& command, int* status) {
  std::string out;
  *status = -1;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Output is drained to its end first; a child blocked on a full pipe would never exit.
  int st = ::pclose(p);
  if (st != -1 && WIFEXITED(st)) *status = WEXITSTATUS(st);
  return out;
}

std::string python(const Root& root, const std::string& script) {
  root.write("/tmp/fixture.py", script);
  int status;
  std::string out = hostOutput("python3 " + root.host("/tmp/fixture.py"), &status);
  EXPECT_EQ(status, 0) << "the fixture script failed:\n" << script;
  return out;
}

std::string py(const std::string& expr) {
  int status;
  std::string out =
      hostOutput("python3 -S -c 'import struct,socket,sys; sys.stdout.buffer.write(" + expr + ")'", &status);
  EXPECT_EQ(status, 0) << expr;
  return out;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += (i ? "\n" : "") + std::to_string(i) + ":";
    // Without the cast a negative char would widen, and byte 0xff would print as ffffffff.
    std::snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(bytes[i]));
    out += b;
  }
  return out;
}

QueueWatchdog::QueueWatchdog(const char* what, int ms)
    : what_(what), thread_([this, ms] {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate catches a done_ set before this wait began, and ignores spurious wakeups.
        if (!wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return done_; })) {
          fired_ = true;
          plat::msgremoveAll();
        }
      }) {}

QueueWatchdog::~QueueWatchdog() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  wake_.notify_all();
  // The join comes before fired_ is read without the lock.
  thread_.join();
  EXPECT_FALSE(fired_) << what_;
}

}  // namespace kit
