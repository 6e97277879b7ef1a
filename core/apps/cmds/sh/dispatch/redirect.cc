#include "dispatch/redirect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <unistd.h>

#include "plat/root.h"
#include "vars/vars.h"

namespace sh {
namespace {

void replace(int* slot, int fd) {
  if (*slot >= 0 && *slot != fd) ::close(*slot);
  *slot = fd;
}

// A new output file for descriptor 1 (and 2 with `&`); a file that descriptor 2 still
// writes to stays open for it, as the child's dup2 of one operator after another keeps
// it.
void setOutput(Redirections* io, int fd, bool alsoErr) {
  int oldOut = io->out, oldErr = io->err;
  io->out = fd;
  if (alsoErr) io->err = fd;
  if (oldOut >= 0 && oldOut != io->err) ::close(oldOut);
  if (oldErr >= 0 && oldErr != oldOut && oldErr != io->err) ::close(oldErr);
}

// Opens the file of one output operator. -1 after a message.
int openOutput(const char* op, const char* file) {
  bool append = op[1] == '>';
  size_t at = append ? 2 : 1;
  if (op[at] == '&') ++at;
  bool force = op[at] == '!';
  bool guard = !force && isVarSet("noclobber");
  int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  // With noclobber the test and the open are one step: no file can appear between.
  if (!guard) flags |= O_CREAT;
  else if (!append) flags |= O_CREAT | O_EXCL;
  int fd = ::open(plat::path(file).c_str(), flags, 0666);
  if (fd >= 0) return fd;
  if (guard && ((!append && errno == EEXIST) || (append && errno == ENOENT)))
    std::fprintf(stderr, "%s: %s\n", file, std::strerror(errno));
  else
    std::perror(file);
  return -1;
}

bool hasAmp(const char* op) {
  size_t at = op[1] == '>' ? 2 : 1;
  return op[at] == '&';
}

}  // namespace

void closeRedirections(Redirections* io) {
  int* slots[] = {&io->in, &io->out, &io->err};
  for (int* s : slots) {
    if (*s >= 0 && (s == &io->out || *s != io->out)) ::close(*s);
  }
  io->in = io->out = io->err = -1;
}

int takeRedirections(int argc, char** argv, Redirections* io) {
  for (char kind : {'>', '<'}) {
    int i = 0;
    while (i < argc) {
      if (argv[i][0] != kind) {
        ++i;
        continue;
      }
      if (i + 1 >= argc) {
        std::fputs("Missing name for redirect\n", stderr);
        closeRedirections(io);
        return -1;
      }
      const char* op = argv[i];
      const char* file = argv[i + 1];
      if (kind == '>') {
        int fd = openOutput(op, file);
        if (fd < 0) {
          closeRedirections(io);
          return -1;
        }
        setOutput(io, fd, hasAmp(op));
      } else {
        int fd = ::open(plat::path(file).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          std::perror(file);
          closeRedirections(io);
          return -1;
        }
        replace(&io->in, fd);
      }
      for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
    }
  }
  return argc;
}

}  // namespace sh
