// zelpasswd UID: reads a password (one line of letters) on stdin and prints the
// "/etc/passwd" field that login accepts it for, for an account of that user id, made
// with the root's "/etc/login.keys". The password never appears on a command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher.h"
#include "keys.h"
#include "plat/num.h"
#include "zel/procentry.h"

namespace zelpasswd {
namespace {

constexpr const char* kKeysFile = "/etc/login.keys";
constexpr size_t kFieldMin = 3;    // a shorter field is a challenge account's
constexpr size_t kFieldMax = 127;  // what login's entry line holds

int usage() {
  std::fprintf(stderr, "usage: %s UID <password\n", zel::__progname);
  return 2;
}

// The one line on stdin, without its line end; false when it is not 3 to 127 letters.
bool readPassword(char* buf, size_t size, size_t* len) {
  if (std::fgets(buf, static_cast<int>(size), stdin) == nullptr) return false;
  size_t n = std::strcspn(buf, "\n");
  for (size_t i = 0; i < n; ++i) {
    char c = buf[i];
    if (c >= 'a' && c <= 'z') buf[i] = static_cast<char>(c - 'a' + 'A');
    else if (c < 'A' || c > 'Z') return false;
  }
  *len = n;
  return n >= kFieldMin && n <= kFieldMax;
}

int run(int argc, char** argv) {
  if (argc != 2) return usage();
  char* end = nullptr;
  errno = 0;
  uint32_t uid = plat::strtoul32(argv[1], &end, 10);
  if (argv[1][0] < '0' || argv[1][0] > '9' || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "%s: %s: not a user id\n", zel::__progname, argv[1]);
    return 2;
  }
  login::Keys keys;
  std::string why = login::loadKeys(kKeysFile, keys);
  if (!why.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, kKeysFile, why.c_str());
    return 1;
  }
  char password[kFieldMax + 2], field[kFieldMax + 1] = {};
  size_t len = 0;
  bool ok = readPassword(password, sizeof password, &len);
  if (ok) login::substitute(keys, uid, password, len, field);
  explicit_bzero(password, sizeof password);
  login::wipe(keys);
  if (!ok) {
    std::fprintf(stderr, "%s: the password must be %zu to %zu letters\n", zel::__progname, kFieldMin, kFieldMax);
    return 1;
  }
  bool written = std::printf("%s\n", field) > 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv, char**) { return run(argc, argv); }

}  // namespace zelpasswd

ZEL_PROGRAM("zelpasswd", zelpasswd::main)
