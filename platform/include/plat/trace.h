// The trace runtime of the phone's shared C library: the log identity, syslog with the
// trace priority word, and the loading of a trace name's current values from its trace
// files ("/etc/trace/<name>.master.trc", "/usr/local/trace/<name>.trc").
//
// A message passes when its severity is at or above the base severity and it carries
// no category or one the trace mask has; a base severity of LOG_NONE lets nothing
// through. Passing messages are appended, one line each, to "/var/log/trace.log" under
// the root as "<pid> <priority word> <ident><text>"; those at or above the persistent
// level go to "/var/log/persistent.log" too. openlog opens both logs and keeps them
// open until closelog (a process that then gives up its privileges still logs);
// without openlog each message opens them anew. With the option LOG_PERROR, or
// ZEL_TRACE_STDERR set in the environment, each line is mirrored to stderr.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

constexpr uint32_t LOG_DEBUG = 0x00000000;
constexpr uint32_t LOG_INFO = 0x20000000;
constexpr uint32_t LOG_NOTICE = 0x40000000;
constexpr uint32_t LOG_WARNING = 0x60000000;
constexpr uint32_t LOG_ERR = 0x80000000;
constexpr uint32_t LOG_CRIT = 0xA0000000;
constexpr uint32_t LOG_ALERT = 0xC0000000;
constexpr uint32_t LOG_EMERG = 0xE0000000;
constexpr uint32_t LOG_NONE = 0xF0000000;
constexpr uint32_t LOG_SEVMASK = 0xE0000000;   // bits 29..31
constexpr uint32_t LOG_CATMASK = 0x0FFFFFFF;   // bits 0..27

constexpr int LOG_PERROR = 0x20;  // openlog option: mirror to stderr

struct t_trcValues {
  uint32_t tracemask;
  uint32_t persistentlevel;
  uint32_t baseseverity;
};

// The per-process trace words. Atomic: a thread may trace while another reloads them.
extern std::atomic<uint32_t> __process_persistentlevel;
extern std::atomic<uint32_t> __process_tracemask;
extern std::atomic<uint32_t> __process_baseseverity;

void openlog(const char* ident, int options, int facility);
void syslog(uint32_t priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void vsyslog(uint32_t priority, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
void closelog();
// Accepted for the interface; the host log has no size limit.
int setlogsize(int size);

// True when a message of this priority word passes the process's current words.
bool trcPasses(uint32_t priority);

// Loads the name's current values into the three trace words. 0, or an error code
// (the words are then left as they were).
int settrcvalues(const char* name, int flags);

// The name's current values: the user file's when it exists, else the master file's
// defaults. Always fills out (tracemask 0, persistent level LOG_NONE, base severity
// LOG_ERR where nothing is read); returns 0, ENOENT when neither file exists, the
// errno of an unreadable file, or EINVAL when a value line is bad.
int loadtrc(t_trcValues* out, const char* name);

// The severity-name parser: 0 and *value set when text is one of the nine names
// (letter case ignored), else EINVAL.
int trcSeverity(uint32_t* value, const char* text);

// The lines of a trace file (master or user), each read whole and without its
// newline: the one line reader of every program that reads trace files. A line of more
// than kTrcLineMax characters is absurd for the format and is passed over whole; read
// in pieces, its tail would pass for a line of its own.
constexpr size_t kTrcLineMax = 4095;
class TrcLines {
 public:
  // Opens the file of a phone path.
  explicit TrcLines(const char* phonePath);
  ~TrcLines();
  TrcLines(const TrcLines&) = delete;
  TrcLines& operator=(const TrcLines&) = delete;
  // 0 when the file is open, else the errno of the open.
  int openError() const { return openError_; }
  // The next line; false at the end of the file or when it cannot be read further.
  bool next(std::string& line);
  // The errno of a failed read, 0 when the file was read to its end.
  int readError() const { return readError_; }

 private:
  FILE* f_ = nullptr;
  int openError_ = 0;
  int readError_ = 0;
};

}  // namespace zel
