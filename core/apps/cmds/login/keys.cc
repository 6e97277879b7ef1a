/*
 * Loads the login keys from a small text file of keyword and value lines. loadKeys checks the
 * opened file, reads it into a stack buffer and hands the text to parseKeys, which fills the Keys.
 * Both return an empty string for success and otherwise the reason as text. Because key material
 * passes through here, the buffer is wiped after reading, and a failed parse or an oversized read
 * wipes the keys too.
 */
#include "keys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/root.h"

namespace login {
namespace {

constexpr size_t kFileMax = 4096;  // a keys file is a few lines

struct Setting {
  const char* keyword;
  size_t letters;
};
// The order is fixed twice over: kTable is indexed by these values, and place uses the first three
// directly as row numbers.
enum { kRow0, kRow1, kRow2, kPivot, kBase, kSettings };
constexpr Setting kTable[kSettings] = {
    {"row0", kRowLetters}, {"row1", kRowLetters}, {"row2", kRowLetters},
    {"pivot", 1},          {"base", kBaseLetters},
};

char* place(Keys& keys, int which) {
  switch (which) {
    case kPivot: return &keys.pivot;
    case kBase: return keys.base;
    default: return keys.rows[which];
  }
}

// The carriage return counts as blank so that lines ending in CR LF parse like others.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool upperLetters(std::string_view s) {
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

// The next blank-separated word of the line, taken off its front.
std::string_view word(std::string_view& line) {
  // A line with only blanks left gives an empty word, which parseKeys uses to detect blank lines
  // and the end of a line.
  size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  size_t end = at;
  while (end < line.size() && !blank(line[end])) ++end;
  std::string_view w = line.substr(at, end - at);
  line.remove_prefix(end);
  return w;
}

std::string atLine(int number, const std::string& why) { return "line " + std::to_string(number) + ": " + why; }

// Owns the descriptor and closes it on each return path of loadKeys. Copying is off because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// On an error, keys may already hold the settings of earlier lines; loadKeys wipes them in that
// case.
std::string parseKeys(std::string_view text, Keys& keys) {
  bool seen[kSettings] = {};
  int number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // Without a newline nl is npos, and substr then takes all that is left, so a last line without
    // a line end still counts.
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    std::string_view key = word(line);
    if (key.empty() || key[0] == '#') continue;
    int which = 0;
    while (which < kSettings && key != kTable[which].keyword) ++which;
    if (which == kSettings) return atLine(number, "unknown keyword");
    const Setting& s = kTable[which];
    if (seen[which]) return atLine(number, std::string(s.keyword) + " given twice");
    std::string_view value = word(line);
    // The value must have the exact length and be the last word: "pivot M" passes, "pivot MN" and
    // "pivot M N" do not. A comment after a value is refused as well.
    if (value.size() != s.letters || !upperLetters(value) || !word(line).empty())
      return atLine(number, std::string(s.keyword) + " needs " + std::to_string(s.letters) +
                                (s.letters == 1 ? " upper-case letter" : " upper-case letters"));
    // Only the letters are copied, with no terminator, so the fields are not C strings.
    std::memcpy(place(keys, which), value.data(), s.letters);
    seen[which] = true;
  }
  for (int which = 0; which < kSettings; ++which)
    if (!seen[which]) return std::string(kTable[which].keyword) + " missing";
  return {};
}

std::string loadKeys(const char* phonePath, Keys& keys) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use fstat on
  // this descriptor, so they concern the very file that is read even if the path is replaced
  // meanwhile.
  Fd fd(::open(plat::path(phonePath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::strerror(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != 0) return "not owned by root";
  // Execute bits count too: mode 0600 passes, 0640 and 0601 do not.
  if ((st.st_mode & 077) != 0) return "group or others may read or write it";
  if (st.st_size > static_cast<off_t>(kFileMax)) return "too large";

  // The extra byte reveals a file that grew after the size check: 4096 bytes are accepted, while a
  // 4097th makes have exceed kFileMax.
  char text[kFileMax + 1];
  size_t have = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), text + have, sizeof text - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = std::strerror(errno);
      explicit_bzero(text, sizeof text);
      return why;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof text) break;
  }
  std::string why = have > kFileMax ? "too large" : parseKeys(std::string_view(text, have), keys);
  // A plain memset on a buffer that is not read again could be optimised away; explicit_bzero is
  // not.
  explicit_bzero(text, sizeof text);
  if (!why.empty()) wipe(keys);
  return why;
}

void wipe(Keys& keys) { explicit_bzero(&keys, sizeof keys); }

}  // namespace login
