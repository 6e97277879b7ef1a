#include "plat/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/root.h"

namespace plat {
namespace {

constexpr int64_t kNs = 1000000000;

// The phone's time is kept in nanoseconds: a time past about the year 2255 (or as far
// before 1970) is refused rather than wrapped, leaving room for the host clock to run on.
constexpr int64_t kMaxSeconds = 9000000000;

struct State {
  bool pinned = false;
  int64_t value = 0;  // offset in ns, or the pinned time in seconds
};

// A state file of the clock (host/<name>), locked for the life of the object so that
// a read-modify-write by one process is never interleaved with another's.
class StateFile {
 public:
  // A reader (LOCK_SH) needs no right to write: a file not made yet reads as empty.
  StateFile(const char* name, int lockOp) {
    std::string dir = statePath("");
    if (lockOp == LOCK_SH) {
      fd_ = ::open((dir + name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0 && errno == ENOENT) missing_ = true;
    } else {
      // The folder is made only when it is missing: a mkdir of every part of the path
      // on each write cost more than the write.
      std::string file = dir + name;
      fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0 && errno == ENOENT && makeDirs(dir) == 0)
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    // A folder or a device in the file's place is no clock state: the clock fails
    // rather than reading as the host's time.
    struct stat st;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd_);
      fd_ = -1;
      errno = e;
    }
    if (fd_ >= 0)
      while (::flock(fd_, lockOp) != 0 && errno == EINTR) {
      }
  }
  ~StateFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  bool ok() const { return fd_ >= 0 || missing_; }

  // The file's first line, at most 127 bytes.
  std::string read() {
    if (fd_ < 0) return {};
    char buf[128] = {};
    ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
    if (n < 0) failed_ = true;
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // False once a read failed: what it gave is not the file's.
  bool readOk() const { return !failed_; }

  // Written over the old text, then cut to its length when that changed: a file first
  // cut to nothing and then written is flushed to the disk when it is closed, and even a
  // cut to the same length goes through the file system's truncation, which together
  // cost more than all the rest of a change of the clock.
  int write(const char* text) const {
    size_t n = std::strlen(text);
    if (::pwrite(fd_, text, n, 0) != static_cast<ssize_t>(n)) return -1;
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_size == static_cast<off_t>(n)) return 0;
    return ::ftruncate(fd_, static_cast<off_t>(n));
  }

 private:
  int fd_ = -1;
  bool missing_ = false;
  bool failed_ = false;
};

class ClockFile : public StateFile {
 public:
  explicit ClockFile(int lockOp) : StateFile("clock", lockOp) {}

  State read() {
    State s;
    std::string text = StateFile::read();
    long long v = 0;
    if (std::sscanf(text.c_str(), "pin %lld", &v) == 1) {
      // A pin out of range (a file edited by hand) leaves the clock unpinned.
      if (v < -kMaxSeconds || v > kMaxSeconds) return s;
      s.pinned = true;
      s.value = v;
    } else if (std::sscanf(text.c_str(), "offset %lld", &v) == 1) {
      s.value = v;
    }
    return s;
  }

  int write(const State& s) const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %lld\n", s.pinned ? "pin" : "offset",
                  static_cast<long long>(s.value));
    return StateFile::write(buf);
  }
};

void logLine(const std::string& line) { appendLine(statePath("clock.log"), line); }

int64_t hostNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNs + ts.tv_nsec;
}

int64_t phoneNs(const State& s) {
  if (s.pinned) return s.value * kNs;
  int64_t ns;
  if (__builtin_add_overflow(hostNs(), s.value, &ns)) return s.value < 0 ? INT64_MIN : INT64_MAX;
  return ns;
}

bool inRange(int64_t seconds) { return seconds >= -kMaxSeconds && seconds <= kMaxSeconds; }

// Applies a new phone time: a pinned clock stays pinned at the new second. False
// (with errno EINVAL) for a time out of range.
bool moveTo(State& s, int64_t targetNs) {
  if (!inRange(targetNs / kNs)) {
    errno = EINVAL;
    return false;
  }
  if (s.pinned)
    s.value = targetNs / kNs;
  else
    s.value = targetNs - hostNs();
  return true;
}

bool moveBy(State& s, int64_t deltaNs) {
  int64_t target;
  if (__builtin_add_overflow(phoneNs(s), deltaNs, &target)) {
    errno = EINVAL;
    return false;
  }
  return moveTo(s, target);
}

// Nanoseconds of a time given in seconds and nanoseconds, or false when out of range.
bool sumNs(int64_t seconds, int64_t ns, int64_t& out) {
  if (!inRange(seconds)) {
    errno = EINVAL;
    return false;
  }
  out = seconds * kNs + ns;
  return true;
}

}  // namespace

int clockGet(struct timespec* now) {
  ClockFile f(LOCK_SH);
  State s;
  if (f.ok()) s = f.read();
  if (!f.ok() || !f.readOk()) {
    // A caller that goes on regardless still gets a time, the host's.
    int e = errno;
    ::clock_gettime(CLOCK_REALTIME, now);
    errno = e;
    return -1;
  }
  int64_t ns = phoneNs(s);
  now->tv_sec = static_cast<time_t>(ns / kNs);
  now->tv_nsec = static_cast<long>(ns % kNs);
  if (now->tv_nsec < 0) {
    now->tv_nsec += kNs;
    now->tv_sec -= 1;
  }
  return 0;
}

int clockFromHost(const struct timespec& host, struct timespec* phone) {
  ClockFile f(LOCK_SH);
  if (!f.ok()) return -1;
  State s = f.read();
  if (!f.readOk()) return -1;
  int64_t at;
  if (!sumNs(host.tv_sec, host.tv_nsec, at)) return -1;
  int64_t ns;
  if (s.pinned)
    ns = s.value * kNs;
  else if (__builtin_add_overflow(at, s.value, &ns))
    ns = s.value < 0 ? INT64_MIN : INT64_MAX;
  phone->tv_sec = static_cast<time_t>(ns / kNs);
  phone->tv_nsec = static_cast<long>(ns % kNs);
  if (phone->tv_nsec < 0) {
    phone->tv_nsec += kNs;
    phone->tv_sec -= 1;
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
  int64_t target;
  if (!sumNs(to.tv_sec, to.tv_nsec, target)) return -1;
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = f.read();
  if (!f.readOk()) return -1;
  if (!moveTo(s, target) || f.write(s) != 0) return -1;
  char line[64];
  std::snprintf(line, sizeof line, "set %lld.%09ld\n", static_cast<long long>(to.tv_sec), to.tv_nsec);
  logLine(line);
  return 0;
}

int clockStep(int64_t deltaNs) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = f.read();
  if (!f.readOk()) return -1;
  if (!moveBy(s, deltaNs) || f.write(s) != 0) return -1;
  logLine("step " + std::to_string(deltaNs) + "\n");
  return 0;
}

int clockSlew(int64_t deltaUs, int64_t* oldUs) {
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s = f.read();
  if (!f.readOk()) return -1;
  int64_t deltaNs;
  if (__builtin_mul_overflow(deltaUs, int64_t{1000}, &deltaNs)) {
    errno = EINVAL;
    return -1;
  }
  if (!moveBy(s, deltaNs) || f.write(s) != 0) return -1;
  if (oldUs) *oldUs = 0;
  logLine("slew " + std::to_string(deltaUs) + "\n");
  return 0;
}

int clockPin(time_t seconds) {
  if (!inRange(seconds)) {
    errno = EINVAL;
    return -1;
  }
  ClockFile f(LOCK_EX);
  if (!f.ok()) return -1;
  State s;
  if (seconds >= 0) {
    s.pinned = true;
    s.value = seconds;
  }
  return f.write(s);
}

int tzSet(const TimeZone& tz) {
  StateFile f("timezone", LOCK_EX);
  if (!f.ok()) return -1;
  char line[64];
  std::snprintf(line, sizeof line, "%d %d\n", static_cast<int>(tz.minuteswest), static_cast<int>(tz.dsttime));
  if (f.write(line) != 0) return -1;
  logLine(std::string("timezone ") + line);
  return 0;
}

int tzGet(TimeZone* tz) {
  StateFile f("timezone", LOCK_SH);
  if (!f.ok()) return -1;
  int west = 0, dst = 0;
  std::string text = f.read();
  if (!f.readOk()) return -1;
  if (!text.empty() && std::sscanf(text.c_str(), "%d %d", &west, &dst) != 2) {
    errno = EINVAL;
    return -1;
  }
  tz->minuteswest = west;
  tz->dsttime = dst;
  return 0;
}

uint32_t clockTicks() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  uint64_t ticks = static_cast<uint64_t>(t.tv_sec) * kClockTicksPerSec +
                   static_cast<uint64_t>(t.tv_nsec) / (kNs / kClockTicksPerSec);
  return static_cast<uint32_t>(ticks);
}

}  // namespace plat
