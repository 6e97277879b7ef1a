// Processes, credentials and process facts as the phone's programs see them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

namespace plat {

uid_t geteuid();
uid_t getuid();
gid_t getegid();
gid_t getgid();
// Become an account: its supplementary groups, then its group, then its user (real,
// effective and saved alike). 0, or -1 with errno.
int setgroups(const gid_t* groups, size_t count);
int setgid(gid_t gid);
int setuid(uid_t uid);
pid_t getpid();
pid_t getppid();
// The process id as the 16-bit value that phone records carry.
int16_t pid16();

// waitpid with the phone's option word: 0x40 is "no hang".
constexpr int ZWNOHANG = 0x40;
pid_t waitpid(pid_t pid, int* status, int phoneOptions);

// execv of a phone path (prefixed with the root); the child keeps the environment.
int execv(const char* phonePath, char* const argv[]);
// execvp over phone paths: a file name with a "/" is run as execv runs it; any other is
// looked for along PATH, whose entries are phone paths (an empty one the current
// directory). Returns only on failure: -1 with errno (EACCES when a file was found but
// could not be run, else the last error).
int execvp(const char* file, char* const argv[]);

// The C library's pipe-open: runs the command under the host's /bin/sh with the
// root's /bin and /sbin first on PATH, so "ps -ax" is the phone's ps.
FILE* popen(const char* command, const char* mode);
int pclose(FILE* stream);

}  // namespace plat
