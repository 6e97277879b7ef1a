// A shell stand-in for the login tests: prints what it was started as (arguments,
// directory, ids, groups, environment), one fact a line, and exits 0.
#include <cstdio>
#include <grp.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("argv%d=%s\n", i, argv[i]);
  char cwd[4096];
  std::printf("cwd=%s\n", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
  std::printf("ids=%u %u %u %u\n", ::getuid(), ::geteuid(), ::getgid(), ::getegid());
  gid_t groups[64];
  int n = ::getgroups(64, groups);
  std::printf("groups=");
  for (int i = 0; i < n; ++i) std::printf(i ? " %u" : "%u", groups[i]);
  std::printf("\n");
  for (char** e = environ; *e; ++e) std::printf("env %s\n", *e);
  std::printf("stub done\n");
  return 0;
}
