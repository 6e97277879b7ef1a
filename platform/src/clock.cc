#include "plat/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "plat/root.h"

namespace plat {
namespace {

constexpr int64_t kNs = 1000000000;

struct State {
  bool pinned = false;
  int64_t value = 0;  // offset in ns, or the pinned time in seconds
};

// The clock file, locked for the life of the object so that a read-modify-write by
// one process is never interleaved with another's.
class ClockFile {
 public:
  explicit ClockFile(int lockOp) {
    std::string dir = statePath("");
    makeDirs(dir);
    fd_ = ::open((dir + "clock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, lockOp) != 0 && errno == EINTR) {
      }
  }
  ~ClockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  State read() const {
    State s;
    char buf[128] = {};
    ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
    if (n <= 0) return s;
    long long v = 0;
    if (std::sscanf(buf, "pin %lld", &v) == 1) {
      s.pinned = true;
      s.value = v;
    } else if (std::sscanf(buf, "offset %lld", &v) == 1) {
      s.value = v;
    }
    return s;
  }

  int write(const State& s) const {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "%s %lld\n", s.pinned ? "pin" : "offset",
                          static_cast<long long>(s.value));
    if (::ftruncate(fd_, 0) != 0) return -1;
    return ::pwrite(fd_, buf, static_cast<size_t>(n), 0) == n ? 0 : -1;
  }

 private:
  int fd_ = -1;
};

void logLine(const std::string& line) { appendLine(statePath("clock.log"), line); }

int64_t hostNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNs + ts.tv_nsec;
}

int64_t phoneNs(const State& s) { return s.pinned ? s.value * kNs : hostNs() + s.value; }

// Applies a new phone time: a pinned clock stays pinned at the new second.
State moveTo(State s, int64_t targetNs) {
  if (s.pinned)
    s.value = targetNs / kNs;
  else
    s.value = targetNs - hostNs();
  return s;
}

}  // namespace

int clockGet(struct timespec* now) {
  ClockFile f(LOCK_SH);
  if (!f.ok()) return -1;
  int64_t ns = phoneNs(f.read());
  now->tv_sec = static_cast<time_t>(ns / kNs);
  now->tv_nsec = static_cast<long>(ns % kNs);
  if (now->tv_nsec < 0) {
    now->tv_nsec += kNs;
    now->tv_sec -= 1;
  }
  return 0;
}

time_t time(time_t* out) {
  struct timespec ts;
  if (clockGet(&ts) != 0) return static_cast<time_t>(-1);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}

int clockSet(const struct timespec& to) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = moveTo(f.read(), static_cast<int64_t>(to.tv_sec) * kNs + to.tv_nsec);
  if (f.write(s) != 0) return -1;
  char line[64];
  std::snprintf(line, sizeof line, "set %lld.%09ld\n", static_cast<long long>(to.tv_sec), to.tv_nsec);
  logLine(line);
  return 0;
}

int clockStep(int64_t deltaNs) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = f.read();
  s = moveTo(s, phoneNs(s) + deltaNs);
  if (f.write(s) != 0) return -1;
  logLine("step " + std::to_string(deltaNs) + "\n");
  return 0;
}

int clockSlew(int64_t deltaUs, int64_t* oldUs) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = f.read();
  s = moveTo(s, phoneNs(s) + deltaUs * 1000);
  if (f.write(s) != 0) return -1;
  if (oldUs) *oldUs = 0;
  logLine("slew " + std::to_string(deltaUs) + "\n");
  return 0;
}

int clockPin(time_t seconds) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s;
  if (seconds >= 0) {
    s.pinned = true;
    s.value = seconds;
  }
  return f.write(s);
}

}  // namespace plat
