// limit and unlimit over the host's getrlimit/setrlimit. The phone numbers its
// resources 0..8; the rows name the host's resource for each, since Linux numbers
// the memory and count limits otherwise.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>

#include "builtins/builtins.h"
#include "plat/proc.h"

namespace sh {
namespace {

constexpr uint32_t kUnlimited = 0xFFFFFFFF;

struct LimitRow {
  int32_t resource;  // the phone's number
  const char* name;
  int32_t divisor;
  const char* unit;
  int host;
};

const LimitRow kLimits[] = {
    {0, "cputime", 1, "seconds", RLIMIT_CPU},
    {1, "filesize", 1024, "kbytes", RLIMIT_FSIZE},
    {2, "datasize", 1024, "kbytes", RLIMIT_DATA},
    {3, "stacksize", 1024, "kbytes", RLIMIT_STACK},
    {4, "coredumpsize", 1024, "kbytes", RLIMIT_CORE},
    {5, "memoryuse", 1024, "kbytes", RLIMIT_RSS},
    {6, "memorylocked", 1024, "kbytes", RLIMIT_MEMLOCK},
    {7, "maxproc", 1, "", RLIMIT_NPROC},
    {8, "openfiles", 1, "", RLIMIT_NOFILE},
    {-1, nullptr, 0, nullptr, 0},
};

bool isCpu(const LimitRow* row) { return row->resource == 0; }

bool isPrefix(const char* a, const char* b) { return std::strncmp(a, b, std::strlen(a)) == 0; }

// The phone's 32-bit view of a host limit: all ones is unlimited.
uint32_t toPhone(rlim_t v) {
  if (v == RLIM_INFINITY) return kUnlimited;
  return v >= kUnlimited ? kUnlimited - 1 : static_cast<uint32_t>(v);
}
rlim_t toHost(uint32_t v) { return v == kUnlimited ? RLIM_INFINITY : static_cast<rlim_t>(v); }

const LimitRow* findLimit(const char* name) {
  const LimitRow* found = nullptr;
  for (const LimitRow* r = kLimits; r->name != nullptr; ++r) {
    if (!isPrefix(name, r->name)) continue;
    if (found != nullptr) {
      std::fputs("limit: Ambiguous\n", stderr);
      return nullptr;
    }
    found = r;
  }
  if (found == nullptr) std::fputs("limit: No such limit\n", stderr);
  return found;
}

void printCpuTime(uint32_t seconds) {
  if (seconds >= 3600) std::printf("%u:%02u", seconds / 3600, (seconds % 3600) / 60);
  else std::printf("%u", seconds / 60);
  std::printf(":%02u", seconds % 60);
}

void printLimit(const LimitRow* row, bool hard) {
  std::printf("%s \t", row->name);
  struct rlimit rl;
  uint32_t v = 0;
  if (::getrlimit(row->host, &rl) == 0) v = toPhone(hard ? rl.rlim_max : rl.rlim_cur);
  if (v == kUnlimited) std::fputs("unlimited", stdout);
  else if (v == 0) std::fputs("unknown", stdout);
  else if (isCpu(row)) printCpuTime(v);
  else std::printf("%lu %s", static_cast<unsigned long>(v / static_cast<uint32_t>(row->divisor)), row->unit);
  std::fputs("\n", stdout);
}

void checkScale(const char* text, const char* word) {
  if (!isPrefix(text, word)) std::fprintf(stderr, "limit: Bad scaling; did you mean \"%s\"?", word);
}

// A number as atol reads it, held to just past the 32-bit range: a number that does
// not fit is out of range, never turned into a smaller one, and nothing scaled from it
// can overflow.
int64_t readNumber(const char* text) {
  constexpr int64_t kPast = static_cast<int64_t>(kUnlimited) + 1;
  errno = 0;
  long long n = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || n > kPast) return kPast;
  if (n < -kPast) return -kPast;
  return n;
}

// The value of a limit word (and the words after it), or nothing after a message.
// 0 is a value like any other.
std::optional<uint32_t> parseLimit(const LimitRow* row, char** words) {
  std::string word = words[0];
  int64_t number = readNumber(word.c_str());
  size_t at = 0;
  if (at < word.size() && (word[at] == '-' || word[at] == '+')) ++at;
  while (at < word.size() && (std::isdigit(static_cast<unsigned char>(word[at])) || word[at] == '.' ||
                              word[at] == 'e' || word[at] == 'E'))
    ++at;
  int64_t value;
  if (at == word.size()) {
    if (words[1] != nullptr) {
      std::fputs("limit: Improper or unknown scale factor\n", stderr);
      return std::nullopt;
    }
    value = number * row->divisor;
  } else {
    char* suffix = word.data() + at;
    bool cpu = isCpu(row);
    if (*suffix == 'M' && !cpu) *suffix = 'm';
    switch (*suffix) {
      case ':':
        if (!cpu) goto bad;
        value = number * 60 + readNumber(suffix + 1);
        break;
      case 'h':
        if (!cpu) goto bad;
        checkScale(suffix, "hours");
        value = number * 3600;
        break;
      case 's':
        if (!cpu) goto bad;
        checkScale(suffix, "seconds");
        value = number;
        break;
      case 'm':
        checkScale(suffix, cpu ? "minutes" : "megabytes");
        value = cpu ? number * 60 : number * 1048576;
        break;
      case 'k':
        if (cpu) goto bad;
        checkScale(suffix, "kbytes");
        value = number * 1024;
        break;
      case 'u':
        checkScale(suffix, "unlimited");
        return kUnlimited;
      default:
      bad:
        std::fputs("limit: Improper or unknown scale factor\n", stderr);
        return std::nullopt;
    }
  }
  // All ones means unlimited, so the largest limit is one less; nothing wraps.
  if (value < 0 || value >= static_cast<int64_t>(kUnlimited)) {
    std::fputs("limit: Value out of range\n", stderr);
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

int setLimit(const LimitRow* row, bool hard, uint32_t value) {
  struct rlimit rl;
  if (::getrlimit(row->host, &rl) == 0) {
    if (hard) rl.rlim_max = toHost(value);
    else if (value == kUnlimited && plat::getuid() != 0) rl.rlim_cur = rl.rlim_max;
    else rl.rlim_cur = toHost(value);
    if (::setrlimit(row->host, &rl) == 0) return 0;
  }
  std::fprintf(stderr, "limit: %s: Can't %s%s limit\n", row->name, value == kUnlimited ? "remove" : "set",
               hard ? " hard" : "");
  return -1;
}

// An operand "-h" first selects the hard limits; the index of the next operand.
int hardOption(int argc, char** argv, bool* hard) {
  *hard = argc > 1 && std::strcmp(argv[1], "-h") == 0;
  return *hard ? 2 : 1;
}

}  // namespace

int doLimit(int argc, char** argv) {
  bool hard;
  int at = hardOption(argc, argv, &hard);
  if (at == argc) {
    for (const LimitRow* r = kLimits; r->name != nullptr; ++r) printLimit(r, hard);
    return 0;
  }
  const LimitRow* row = findLimit(argv[at]);
  if (row == nullptr) return -1;
  if (at + 1 == argc) {
    printLimit(row, hard);
    return 0;
  }
  std::optional<uint32_t> v = parseLimit(row, argv + at + 1);
  if (!v) return -1;
  return setLimit(row, hard, *v);
}

int doUnlimit(int argc, char** argv) {
  bool hard;
  int at = hardOption(argc, argv, &hard);
  if (at == argc) {
    for (const LimitRow* r = kLimits; r->name != nullptr; ++r) setLimit(r, hard, kUnlimited);
    return 0;
  }
  for (; at < argc; ++at) {
    const LimitRow* row = findLimit(argv[at]);
    if (row == nullptr || setLimit(row, hard, kUnlimited) != 0) return -1;
  }
  return 0;
}

}  // namespace sh
