/*
 * Turns command-line words into calls of the DSP module's entry points and runs them. parseCalls
 * finds each name in kCalls, checks the operands that row asks for and returns Call objects
 * pointing at their rows; runCall goes through that pointer. Numbers are stored by operand
 * position, while the typed words are kept for every operand, and the flash call reads its name
 * and file from those. Image files are written under a temporary name and renamed, so a failed
 * copy does not touch the old image.
 */
#include "calls.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "brenvik.h"
#include "hpi.h"
#include "plat/num.h"
#include "plat/progname.h"
#include "plat/root.h"

namespace brenviksim {

enum class Arg { Address, Value, Lines, Name, HostFile };

// operands may be 2 at most, the size of both kinds here and number in Call.
struct CallRow {
  const char* name;
  int operands;
  Arg kinds[2];
  int (*run)(const Call&);
};

namespace {

// The cast loses nothing for Address and Value operands, which parseCalls limits to 0xFFFF.
uint16_t n16(const Call& c, int i) { return static_cast<uint16_t>(c.number[i]); }

int placeImage(const Call& c);

// Each Call keeps a pointer to its row, which stays valid because the table is static.
const CallRow kCalls[] = {
    {"initDsp", 0, {}, [](const Call&) { return dsp::initDsp(); }},
    {"brenvik", 0, {}, [](const Call&) { return dsp::brenvik(); }},
    {"rdHpiRegs", 0, {}, [](const Call&) { return dsp::rdHpiRegs(); }},
    {"wrHpiAddr", 1, {Arg::Address}, [](const Call& c) { return dsp::wrHpiAddr(n16(c, 0)); }},
    {"wrDspMem", 2, {Arg::Address, Arg::Value}, [](const Call& c) { return dsp::wrDspMem(n16(c, 0), n16(c, 1)); }},
    {"wrDspMemi", 2, {Arg::Address, Arg::Value}, [](const Call& c) { return dsp::wrDspMemi(n16(c, 0), n16(c, 1)); }},
    {"rdDspMem", 2, {Arg::Address, Arg::Lines}, [](const Call& c) { return dsp::rdDspMem(n16(c, 0), c.number[1]); }},
    {"flash", 2, {Arg::Name, Arg::HostFile}, placeImage},
};

// Indexed by the value of Arg, so the order must follow the enum.
const char* const kArgNames[] = {"A", "V", "LINES", "NAME", "FILE"};

// A file name of the root's /flash: one component, so it can name nothing elsewhere.
bool flashName(const std::string& name) {
  // "." and ".." contain no slash and have to be refused by name.
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Giving up on 0 as well keeps a write that makes no progress from looping for ever.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int flashFailed(const std::string& name, const std::string& what, int error) {
  std::fprintf(stderr, "%s: flash %s: %s: %s\n", zel::__progname, name.c_str(), what.c_str(), std::strerror(error));
  return -1;
}

// Copies the open file in to a new file at temp: 0, or the errno of the failure with
// *what naming the file it happened on.
int copyTo(int in, const std::string& from, const std::string& temp, std::string* what) {
  // O_EXCL makes the open fail if the name exists, so the copy never goes into a file or through a
  // link already there.
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    *what = temp;
    return errno;
  }
  char buf[65536];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !writeAll(out, buf, static_cast<size_t>(n))) {
      // A write that returns 0 need not set errno, and an error of 0 would be taken for success.
      error = errno != 0 ? errno : EIO;
      *what = n < 0 ? from : temp;
      break;
    }
  }
  // close can report a write error that came late; it counts only if nothing failed before.
  if (::close(out) != 0 && error == 0) {
    error = errno;
    *what = temp;
  }
  return error;
}

// Host FILE becomes /flash/NAME whole, or /flash/NAME is left as it was.
int placeImage(const Call& c) {
  const std::string& name = c.words[0];
  const std::string& from = c.words[1];
  std::string dir = plat::path("/flash");
  std::string to = dir + "/" + name;
  if (from == "-") {
    // Removing an image that is not there counts as success.
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return flashFailed(name, to, errno);
    return 0;
  }
  // Opened before anything is created, so a wrong FILE leaves the root unchanged.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return flashFailed(name, from, errno);
  if (plat::makeDirs(dir) != 0) {
    // Saved first, because close may change errno.
    int error = errno;
    ::close(in);
    return flashFailed(name, dir, error);
  }
  // Kept in the same folder because rename cannot cross file systems; the process id keeps runs at
  // the same time apart.
  std::string temp = dir + "/.brenvik-sim." + std::to_string(::getpid());
  ::unlink(temp.c_str());  // one a run of ours left behind
  std::string what;
  int error = copyTo(in, from, temp, &what);
  ::close(in);
  if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) {
    error = errno;
    what = to;
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    return flashFailed(name, what, error);
  }
  return 0;
}

}  // namespace

bool parseNumber(const std::string& text, uint32_t max, uint32_t* out) {
  // strtoul-style parsing would skip leading blanks and accept a sign, so the text must start with
  // a digit.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 reads "0x10" as 16, "010" as 8 and "10" as 10; "08" stops at the 8 and is refused for
  // the rest. errno is cleared before because success does not reset it.
  uint32_t v = plat::strtoul32(text.c_str(), &end, 0);
  if (errno == ERANGE || end == nullptr || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

std::vector<Call> parseCalls(int argc, char* const argv[], std::string* why) {
  std::vector<Call> calls;
  // i moves past a name and its operands, so calls follow each other without a separator:
  // "wrHpiAddr 0x10 rdHpiRegs" gives two.
  for (int i = 0; i < argc;) {
    std::string name = argv[i++];
    const CallRow* row = nullptr;
    for (const CallRow& r : kCalls)
      if (name == r.name) row = &r;
    if (row == nullptr) {
      *why = "unknown call " + name;
      return {};
    }
    Call call;
    call.row = row;
    for (int k = 0; k < row->operands; ++k) {
      if (i >= argc) {
        *why = name + " needs " + kArgNames[static_cast<int>(row->kinds[k])];
        return {};
      }
      // Operands are taken by position alone, so after a forgotten one the next call's name is
      // read in its place: "wrHpiAddr rdHpiRegs" ends with "wrHpiAddr: bad A rdHpiRegs".
      std::string word = argv[i++];
      bool ok = true;
      switch (row->kinds[k]) {
        case Arg::Address:
        case Arg::Value:
          ok = parseNumber(word, 0xFFFF, &call.number[k]);
          break;
        case Arg::Lines:
          ok = parseNumber(word, 0xFFFFFFFF, &call.number[k]);
          break;
        case Arg::Name:
          ok = flashName(word);
          break;
        case Arg::HostFile:
          ok = !word.empty();
          break;
      }
      if (!ok) {
        *why = name + ": bad " + kArgNames[static_cast<int>(row->kinds[k])] + " " + word;
        return {};
      }
      // Numeric operands are added too, so words[k] and number[k] belong to the same operand.
      call.words.push_back(word);
    }
    calls.push_back(call);
  }
  return calls;
}

// The call must come from parseCalls, since a default Call has a null row.
int runCall(const Call& call) { return call.row->run(call); }

const char* callSynopsis() {
  return "initDsp | brenvik | rdHpiRegs | wrHpiAddr A | wrDspMem A V | wrDspMemi A V |\n"
         "       rdDspMem A LINES | flash NAME FILE (FILE - removes /flash/NAME)";
}

}  // namespace brenviksim
