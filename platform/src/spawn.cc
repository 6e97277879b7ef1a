#include "plat/spawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/root.h"
#include "plat/signals.h"

extern char** environ;

// ThreadSanitizer runs vfork as a fork: the parent then goes on before the child's exec
// and must wait for the child's report. Otherwise the parent resumes only once the child
// has run its program or ended, so the report is there or never comes.
#if defined(__SANITIZE_THREAD__)
#define ZEL_VFORK_WAITS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_VFORK_WAITS 0
#endif
#endif
#ifndef ZEL_VFORK_WAITS
#define ZEL_VFORK_WAITS 1
#endif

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

// What the child needs, made ready before the vfork.
struct Child {
  const SpawnRequest* req;
  const char* host;
  sigset_t mask, defs;
  char* const* envp;
  int reportFd;
};

// The child's steps up to its program, in the order posix_spawn takes them, but with
// only the signals that need it set back to their default (posix_spawn sets every one,
// two calls each, while the parent waits). The child shares this process's memory, so
// it makes system calls only; it returns the errno of the step that failed.
int runChild(const Child& c) {
  const SpawnRequest& req = *c.req;
  const sigset_t* mask = &c.mask;
  const sigset_t* defs = &c.defs;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(defs, s) == 1 && ::sigaction(s, &dfl, nullptr) != 0) return errno;
  if (req.newGroup && ::setpgid(0, 0) != 0) return errno;
  const int fds[3] = {req.stdinFd, req.stdoutFd, req.stderrFd};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0) continue;
    if (fds[i] == i) {
      // Asked for as it is: it stays open in the program.
      int fl = ::fcntl(i, F_GETFD);
      if (fl < 0 || ::fcntl(i, F_SETFD, fl & ~FD_CLOEXEC) != 0) return errno;
    } else if (::dup2(fds[i], i) != i) {
      return errno;
    }
  }
  if (req.cwd != nullptr && ::chdir(req.cwd) != 0) return errno;
  // While its signals are still blocked, so it owns the terminal before it can read it
  // (no stop on SIGTTIN, no race with the parent doing the same).
  if (req.foregroundTty >= 0 && ::tcsetpgrp(req.foregroundTty, ::getpgrp()) != 0) return errno;
  if (::sigprocmask(SIG_SETMASK, mask, nullptr) != 0) return errno;
  ::execve(c.host, req.argv, c.envp);
  return errno;
}

// Apart, so that nothing of the caller's lives across the vfork.
[[gnu::noinline]] pid_t startChild(const Child* c) {
  pid_t pid = ::vfork();
  if (pid == 0) {
    int err = runChild(*c);
    ssize_t n = ::write(c->reportFd, &err, sizeof err);
    (void)n;
    ::_exit(127);
  }
  return pid;
}

}  // namespace

pid_t spawn(const SpawnRequest& req) {
  if (req.path == nullptr || req.argv == nullptr || req.argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string host = path(req.path);
  Child c;
  c.req = &req;
  c.host = host.c_str();
  hostSet(req.blocked, &c.mask);
  hostSet(req.defaults, &c.defs);
  // A handler must never run in the child while it shares this memory: what this
  // process catches is at its default action there too (its program would have it so
  // anyway). Until then every signal is held, in the child as here.
  caughtSignals(&c.defs);
  c.envp = req.envp ? req.envp : environ;
  // The child's failure reaches us through a pipe that its program's start closes: it
  // holds an errno, or nothing once the program runs.
  int report[2];
  if (::pipe2(report, O_CLOEXEC | (ZEL_VFORK_WAITS ? O_NONBLOCK : 0)) != 0) return -1;
  for (int& fd : report) {
    if (fd > 2) continue;
    // Above the standard three, which the child may be given anew.
    int up = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = up;
  }
  if (report[0] < 0 || report[1] < 0) {
    int e = errno;
    for (int fd : report)
      if (fd >= 0) ::close(fd);
    errno = e;
    return -1;
  }
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  c.reportFd = report[1];
  pid_t pid = startChild(&c);
  int saved = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  int err = 0;
  if (pid > 0) {
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof err)) err = 0;  // it runs: none came, or none will
  } else {
    err = saved;
  }
  ::close(report[0]);
  if (pid > 0 && err != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (err != 0) {
    errno = err;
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
