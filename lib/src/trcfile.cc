/*
 * Reads a program's master trace file into a table of bit definitions, and saves its trace values
 * to a user file. Reading gathers error codes over the whole file, while saving writes a temporary
 * file and renames it into place. The strings in the table are heap copies that freeTrcDefs
 * releases.
 */
#include "zel/trcfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/accounts.h"
#include "plat/clock.h"
#include "plat/num.h"
#include "plat/root.h"

namespace zel {
namespace {

// Returned for a user or group the lookup does not find, so callers get an ordinary id and no
// error.
constexpr uint32_t kNoId = 256;

struct Severity {
  uint32_t value;
  const char* name;
};
constexpr Severity kSeverities[] = {
    {LOG_DEBUG, "LOG_DEBUG"}, {LOG_INFO, "LOG_INFO"},   {LOG_NOTICE, "LOG_NOTICE"},
    {LOG_WARNING, "LOG_WARNING"}, {LOG_ERR, "LOG_ERR"}, {LOG_CRIT, "LOG_CRIT"},
    {LOG_ALERT, "LOG_ALERT"}, {LOG_EMERG, "LOG_EMERG"}, {LOG_NONE, "LOG_NONE"},
};

// "%s/%s%s"; false when it does not fit, so a cut path never names another file.
bool trcPath(char (&out)[kTrcPathMax], const char* dir, const char* name, const char* suffix) {
  // snprintf returns the length it wanted to write, so a result of sizeof out or more means the
  // path was cut.
  int n = std::snprintf(out, sizeof out, "%s/%s%s", dir, name, suffix);
  return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

bool isDelim(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

// One line of the master file, read whole: a bit-definition line, or something to skip.
int readBitLine(t_trcMaster* out, std::string_view line) {
  // Only lines whose first character is a digit define a bit; comments, blank lines and indented
  // lines count as no error.
  if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) return 0;
  size_t i = 0;
  while (i < line.size() && !isDelim(line[i])) ++i;
  std::string number(line.substr(0, i));
  while (i < line.size() && isDelim(line[i])) ++i;
  size_t flagAt = i;
  while (i < line.size() && !isDelim(line[i])) ++i;
  std::string_view flag = line.substr(flagAt, i - flagAt);
  if (flag.empty()) return TRC_BAD_LINE;
  // The description starts after the one delimiter that ended the flag name, so
  // leading blanks are its own.
  std::string_view description = line.substr(i < line.size() ? i + 1 : i);

  char* end;
  uint32_t bit = plat::strtoul32(number.c_str(), &end, 0);
  if (*end != '\0') return TRC_BAD_LINE;
  // A bit number beyond the table is skipped without an error.
  if (bit >= static_cast<uint32_t>(kTrcBits)) return 0;
  t_trcDef& def = out->defs[bit];
  // The first definition of a bit wins; a non-null name marks the slot as taken.
  if (def.name != nullptr) return TRC_DUP_BIT;
  def.name = strndup(flag.data(), flag.size());
  if (def.name == nullptr) return TRC_NO_MEMORY;
  def.description = strndup(description.data(), description.size());
  // The name stays in the table when this copy fails, and freeTrcDefs frees it later.
  if (def.description == nullptr) return TRC_NO_MEMORY;
  return 0;
}

bool writeAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as failure, otherwise the loop could spin without progress.
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string userFileText(const t_trcValues& v) {
  time_t now = plat::time(nullptr);
  char stamp[64];
  // ctime_r ends its text with a newline, so the fallback supplies one too and the comment line
  // still ends.
  if (ctime_r(&now, stamp) == nullptr) std::snprintf(stamp, sizeof stamp, "\n");
  char mask[32], persistent[32], base[32];
  std::snprintf(mask, sizeof mask, "0x%08X", v.tracemask);
  severityName(persistent, sizeof persistent, v.persistentlevel);
  severityName(base, sizeof base, v.baseseverity);
  std::string text = "# saved ";
  text += stamp;
  text += "\n# This file created and modified by movrik\n";
  text += "# Modify manually at your own risk...\n\n";
  text += "tracemask " + std::string(mask) + "\n";
  text += "persistentlevel " + std::string(persistent) + "\n";
  text += "baseseverity " + std::string(base) + "\n";
  return text;
}

}  // namespace

bool trcNameOk(const char* name) {
  // The name becomes part of a file name, so a slash, which would lead into another directory, is
  // refused.
  return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr;
}

int readMasterTrc(t_trcMaster* out, const char* name) {
  if (out == nullptr || name == nullptr) return TRC_INVALID;
  // This drops string pointers from an earlier read without freeing them, so call freeTrcDefs
  // before reusing a table. It comes before the name check so that a refused name still leaves an
  // empty table.
  std::memset(out, 0, sizeof *out);
  if (!trcNameOk(name)) return TRC_INVALID;
  t_trcValues v{};
  // The code from loadtrc is kept and merged with those of the definition lines; the values are
  // copied out whatever it is.
  int result = loadtrc(&v, name);
  out->values = v;
  char path[kTrcPathMax];
  if (!trcPath(path, kTrcMasterDir, name, kTrcMasterSuffix)) return TRC_NOFILE;
  TrcLines lines(path);
  if (lines.openError() != 0) return TRC_NOFILE;
  std::string line;
  while (lines.next(line)) result |= readBitLine(out, line);
  // A read error replaces the codes gathered so far, though definitions already read stay in the
  // table.
  return lines.readError() != 0 ? TRC_NOFILE : result;
}

int savetrc(const char* name, const t_trcValues* values) {
  if (values == nullptr || !trcNameOk(name)) return TRC_INVALID;
  char path[kTrcPathMax];
  if (!trcPath(path, kTrcUserDir, name, kTrcUserSuffix)) return TRC_NOFILE;
  std::string target = plat::path(path);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems.
  std::string temp = plat::path(kTrcUserDir) + "/." + name + kTrcUserSuffix + ".XXXXXX";
  // mkstemp creates with O_EXCL, so a link planted at the name is never followed.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return TRC_NOFILE;
  // mkostemp creates the file with mode 0600, so it has to be opened up for other readers.
  bool ok = writeAll(fd, userFileText(*values)) && ::fchmod(fd, 0644) == 0;
  // Without the privilege to give the file away it stays the writer's own.
  int owned = ::fchown(fd, uidOfUser("default"), gidOfGroup("usr"));
  (void)owned;
  // The data is flushed before the rename, so that a crash should not leave the final name on a
  // half-written file.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  // rename replaces the old file in one step; readers see either the old content or the new.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return TRC_NOFILE;
  }
  return 0;
}

void severityName(char* buffer, size_t size, uint32_t value) {
  if (buffer == nullptr || size == 0) return;
  for (const Severity& s : kSeverities)
    if (s.value == value) {
      std::snprintf(buffer, size, "%s", s.name);
      return;
    }
  // A value without a name is written in hex, so 10 would appear as 0x0000000A if no severity had
  // it.
  std::snprintf(buffer, size, "0x%08X", value);
}

void freeTrcDefs(t_trcMaster* master) {
  if (master == nullptr) return;
  for (t_trcDef& d : master->defs) {
    std::free(d.name);
    std::free(d.description);
    // Clearing the pointers makes a second call harmless and marks the slots as free for
    // readBitLine.
    d.name = d.description = nullptr;
  }
}

uid_t uidOfUser(const char* user) {
  auto pw = plat::getpwnam(user ? user : "");
  return pw ? pw->uid : kNoId;
}

gid_t gidOfGroup(const char* group) {
  auto gr = plat::getgrnam(group ? group : "");
  return gr ? gr->gid : kNoId;
}

}  // namespace zel
