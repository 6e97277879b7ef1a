/*
 * Writes the phone's syslog messages to text files under the root, filtered by severity and
 * category. vsyslog checks a message against three process-wide filter words, expands it into one
 * line and appends that to the trace log, and to the persistent log when it is severe enough.
 * settrcvalues sets the filter words from a user trace file, or from the master file when there is
 * none. openlog keeps both logs open and sets the identity; without it, each line opens its log by
 * path and carries the program name.
 */
#include "plat/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "plat/lines.h"
#include "plat/num.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/progname.h"

namespace zel {

// Until settrcvalues succeeds all three are zero: every severity passes and also reaches the
// persistent log, but a message with category bits is dropped.
std::atomic<uint32_t> __process_persistentlevel{0};
std::atomic<uint32_t> __process_tracemask{0};
std::atomic<uint32_t> __process_baseseverity{0};

namespace {

constexpr size_t kPathMax = 256;  // the phone's path buffers

struct Severity {
  const char* name;
  uint32_t value;
};
constexpr Severity kSeverities[] = {
    {"LOG_DEBUG", LOG_DEBUG}, {"LOG_INFO", LOG_INFO},     {"LOG_NOTICE", LOG_NOTICE},
    {"LOG_WARNING", LOG_WARNING}, {"LOG_ERR", LOG_ERR},   {"LOG_CRIT", LOG_CRIT},
    {"LOG_ALERT", LOG_ALERT}, {"LOG_EMERG", LOG_EMERG},   {"LOG_NONE", LOG_NONE},
};

char g_ident[64];
bool g_identSet = false;
int g_options = 0;

bool silent(uint32_t level) { return (level & 0x10000000u) != 0; }

// At or above the level, by the severity bits; LOG_NONE (bit 28) is above everything.
bool atOrAbove(uint32_t priority, uint32_t level) {
  // LOG_NONE is tested first because bit 28 lies below the three bits compared next. There,
  // 0x60000000 gives 3 and passes a level of 0x40000000, which gives 2.
  if (silent(level)) return false;
  return (priority >> 29) >= (level >> 29);
}

bool trcPath(char* out, const char* dir, const char* name, const char* suffix) {
  // snprintf returns the length it needed, so 256 or more means the path was cut; 255 characters
  // still fit.
  int n = std::snprintf(out, kPathMax, "%s/%s%s", dir, name, suffix);
  return n >= 0 && static_cast<size_t>(n) < kPathMax;
}

// A severity name, or the "0x%08X" form in which a user file keeps any other level,
// so a saved file reads back as it was written.
bool readLevel(const char* text, uint32_t* out) {
  if (trcSeverity(out, text) == 0) return true;
  char* end;
  // A range error shows only in errno, so an older value must not be left there.
  errno = 0;
  uint32_t v = plat::strtoul32(text, &end, 0);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Reads the keyword lines of a trace file into v; other lines are not its business.
int readKeywords(TrcLines& lines, t_trcValues* v) {
  // A bad line sets the status but does not stop the loop, so good lines after it still take
  // effect.
  int status = 0;
  std::string line;
  while (lines.next(line)) {
    char* save = nullptr;
    // The comma is a separator after the key only: "tracemask, 0x3" gives "tracemask" and "0x3".
    char* key = strtok_r(line.data(), " \t\r,", &save);
    if (key == nullptr || key[0] == '#') continue;
    char* value = strtok_r(nullptr, " \t\r", &save);
    bool mask = std::strcmp(key, "tracemask") == 0;
    bool persistent = std::strcmp(key, "persistentlevel") == 0;
    bool base = std::strcmp(key, "baseseverity") == 0;
    if (!mask && !persistent && !base) continue;
    if (value == nullptr) {
      status = EINVAL;
      continue;
    }
    if (mask) {
      char* end;
      errno = 0;
      uint32_t m = plat::strtoul32(value, &end, 0);
      if (*end != '\0' || end == value || errno == ERANGE)
        status = EINVAL;
      else
        v->tracemask = m;
    } else {
      uint32_t s;
      if (!readLevel(value, &s))
        status = EINVAL;
      else if (persistent)
        v->persistentlevel = s;
      else
        v->baseseverity = s;
    }
  }
  return status;
}

int loadFrom(const char* phonePath, t_trcValues* v) {
  TrcLines lines(phonePath);
  if (lines.openError() != 0) return lines.openError();
  int status = readKeywords(lines, v);
  // A read error outranks a bad line, since the rest of the file was not seen.
  return lines.readError() != 0 ? lines.readError() : status;
}

// "%m" becomes the errno text, with any "%" in it kept literal.
std::string expandErrno(const char* fmt, int savedErrno) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    // The pair is taken as a whole, so "%%m" prints a literal "%m" and is not expanded.
    if (p[0] == '%' && p[1] == '%') {
      out += "%%";
      ++p;
    } else if (p[0] == '%' && p[1] == 'm') {
      for (const char* t = std::strerror(savedErrno); *t; ++t) {
        if (*t == '%') out += '%';
        out += *t;
      }
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The logs that openlog opened, as a syslog client keeps its socket: a process that
// gives up its privileges afterwards still reaches them. -1 until openlog.
struct Log {
  const char* phonePath;
  int fd;
};
// The order must match the enum below, whose values index this array.
Log g_logs[] = {{"/var/log/trace.log", -1}, {"/var/log/persistent.log", -1}};
enum { kTraceLog, kPersistentLog };

void closeLogs() {
  for (Log& l : g_logs)
    if (l.fd >= 0) {
      ::close(l.fd);
      // Back at -1, appendTo opens the log by path again and a second close does nothing.
      l.fd = -1;
    }
}

void appendTo(const Log& log, const std::string& line) {
  if (log.fd < 0) {
    plat::appendLine(plat::path(log.phonePath), line);
    return;
  }
  // One write per line, so the lines of several processes never interleave.
  ssize_t n = ::write(log.fd, line.data(), line.size());
  (void)n;
}

}  // namespace

void openlog(const char* ident, int options, int /*facility*/) {
  int saved = errno;
  std::snprintf(g_ident, sizeof g_ident, "%s", ident ? ident : "");
  g_identSet = true;
  g_options = options;
  closeLogs();
  for (Log& l : g_logs) {
    l.fd = plat::openAppend(plat::path(l.phonePath));
    // Never one of the standard descriptors: a program started without them (as init
    // may start one) would put its console there and write it over the log.
    if (l.fd >= 0 && l.fd <= 2) {
      // Asks for the lowest free descriptor from 3 up. If that fails, fd becomes -1 and lines go
      // by path.
      int high = ::fcntl(l.fd, F_DUPFD_CLOEXEC, 3);
      ::close(l.fd);
      l.fd = high;
    }
  }
  errno = saved;
}

void closelog() {
  g_identSet = false;
  g_options = 0;
  closeLogs();
}

int setlogsize(int /*size*/) { return 0; }

bool trcPasses(uint32_t priority) {
  // Both filters must pass: the severity has to reach the base level, and a message that names
  // categories must share at least one bit with the mask.
  if (!atOrAbove(priority, __process_baseseverity)) return false;
  uint32_t categories = priority & LOG_CATMASK;
  return categories == 0 || (categories & __process_tracemask) != 0;
}

void vsyslog(uint32_t priority, const char* fmt, va_list ap) {
  // Taken before any other call, because it supplies the text for "%m" and is put back on return.
  int saved = errno;
  if (fmt == nullptr || !trcPasses(priority)) {
    errno = saved;
    return;
  }
  std::string format = expandErrno(fmt, saved);
  // A longer message is cut to 2047 characters.
  char text[2048];
  std::vsnprintf(text, sizeof text, format.c_str(), ap);
  size_t len = std::strlen(text);
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';

  char head[96];
  // Process 42 with priority 0x60000000 starts its line with "42 0x60000000 ".
  std::snprintf(head, sizeof head, "%d 0x%08X ", static_cast<int>(plat::getpid()), priority);
  std::string line = head;
  // An identity from openlog is used exactly as given, without the ": " that follows the program
  // name.
  if (g_identSet)
    line += g_ident;
  else
    (line += __progname) += ": ";
  // Line breaks inside the message become the two characters "\n" or "\r", so one message stays
  // one line in the log.
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n')
      line += "\\n";
    else if (text[i] == '\r')
      line += "\\r";
    else
      line += text[i];
  }
  line += '\n';
  appendTo(g_logs[kTraceLog], line);
  if (atOrAbove(priority, __process_persistentlevel)) appendTo(g_logs[kPersistentLog], line);
  if ((g_options & LOG_PERROR) || std::getenv("ZEL_TRACE_STDERR") != nullptr) {
    ssize_t n = ::write(2, line.data(), line.size());
    (void)n;
  }
  errno = saved;
}

void syslog(uint32_t priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsyslog(priority, fmt, ap);
  va_end(ap);
}

int trcSeverity(uint32_t* value, const char* text) {
  if (text == nullptr) return EINVAL;
  for (const Severity& s : kSeverities)
    if (strcasecmp(text, s.name) == 0) {
      // A null value pointer just checks whether the name is known.
      if (value) *value = s.value;
      return 0;
    }
  return EINVAL;
}

int loadtrc(t_trcValues* out, const char* name) {
  if (out == nullptr || name == nullptr) return EINVAL;
  // The defaults are stored in out before anything can fail, so a name that is too long still
  // leaves defined values.
  t_trcValues v{0, LOG_NONE, LOG_ERR};
  *out = v;
  char user[kPathMax];
  char master[kPathMax];
  if (!trcPath(user, "/usr/local/trace", name, ".trc") ||
      !trcPath(master, "/etc/trace", name, ".master.trc"))
    return ENAMETOOLONG;
  int status = loadFrom(user, &v);
  // Only a missing user file leads to the master file; a user file with a bad line keeps its
  // values and returns its error.
  if (status == ENOENT) {
    v = t_trcValues{0, LOG_NONE, LOG_ERR};
    status = loadFrom(master, &v);
  }
  *out = v;
  return status;
}

TrcLines::TrcLines(const char* phonePath) {
  f_ = std::fopen(plat::path(phonePath).c_str(), "re");
  // The fallback keeps a failed open from looking like 0, which means success to loadFrom.
  if (f_ == nullptr) openError_ = errno ? errno : ENOENT;
}

TrcLines::~TrcLines() {
  if (f_ != nullptr) std::fclose(f_);
}

bool TrcLines::next(std::string& line) {
  if (f_ == nullptr) return false;
  // A result other than Ok or End skips that line and reads on.
  for (;;) {
    plat::Line r = plat::readLine(f_, line, kTrcLineMax);
    if (r == plat::Line::Ok) return true;
    if (r == plat::Line::End) break;
  }
  if (std::ferror(f_)) readError_ = errno ? errno : EIO;
  return false;
}

int settrcvalues(const char* name, int /*flags*/) {
  t_trcValues v;
  int status = loadtrc(&v, name);
  // The filter words change only after a load without errors, so one bad line leaves all three as
  // they were.
  if (status != 0) return status;
  __process_tracemask = v.tracemask;
  __process_persistentlevel = v.persistentlevel;
  __process_baseseverity = v.baseseverity;
  return 0;
}

}  // namespace zel
