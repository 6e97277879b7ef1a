#include "plat/spawn.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/root.h"
#include "plat/signals.h"

extern char** environ;

namespace plat {
namespace {

void hostSet(uint32_t phoneBits, sigset_t* set) {
  sigemptyset(set);
  for (int s = 1; s < 32; ++s)
    if (phoneBits & sigbit(s)) {
      int h = toHostSignal(s);
      if (h > 0) sigaddset(set, h);
    }
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

pid_t spawn(const SpawnSpec& spec) {
  if (spec.path == nullptr || spec.argv == nullptr || spec.argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string host = path(spec.path);
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&fa);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t mask, defs;
  hostSet(spec.blocked, &mask);
  hostSet(spec.defaults, &defs);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defs);
  if (spec.newGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  const int fds[3] = {spec.stdinFd, spec.stdoutFd, spec.stderrFd};
  for (int i = 0; i < 3; ++i)
    if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&fa, fds[i], i);
  if (spec.cwd != nullptr) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd);
  // Done in the child, after its group is set and while its signals are still blocked,
  // so it owns the terminal before it can read it (no stop on SIGTTIN, no race with
  // the parent doing the same).
  if (spec.foregroundTty >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&fa, spec.foregroundTty);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, host.c_str(), &fa, &attr, spec.argv, spec.envp ? spec.envp : environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

pid_t waitChild(pid_t pid, int* status, int wakeFd, int timeoutMs) {
  if (pid <= 0) {
    errno = ECHILD;
    return -1;
  }
  int st = 0;
  if (wakeFd < 0 && timeoutMs < 0) {
    pid_t r;
    while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid && status) *status = st;
    return r;
  }
  // A pidfd turns "this child ended" into something poll can wait on beside the
  // signal pipe; it is open before we look, so an early end is never missed.
  int pfd = pidfdOpen(pid);
  if (pfd < 0) return -1;
  struct pollfd fds[2] = {{pfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  nfds_t n = wakeFd >= 0 ? 2 : 1;
  pid_t result = 0;
  for (;;) {
    int r = ::poll(fds, n, timeoutMs);
    if (r < 0 && errno == EINTR) continue;  // the handler wrote the pipe, if it had work
    if (r < 0) {
      result = -1;
      break;
    }
    if (r == 0) break;
    if (fds[0].revents) {
      pid_t w;
      while ((w = ::waitpid(pid, &st, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (w == pid && status) *status = st;
      result = w == 0 ? 0 : w;
      if (w != 0) break;
      continue;
    }
    if (n == 2 && fds[1].revents) break;
  }
  int saved = errno;
  ::close(pfd);
  errno = saved;
  return result;
}

}  // namespace plat
