#include "plat/proc.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "plat/root.h"

extern char** environ;

namespace plat {

uid_t geteuid() { return ::geteuid(); }
uid_t getuid() { return ::getuid(); }
gid_t getegid() { return ::getegid(); }
gid_t getgid() { return ::getgid(); }
int setgroups(const gid_t* groups, size_t count) { return ::setgroups(count, groups); }
int setgid(gid_t gid) { return ::setgid(gid); }
int setuid(uid_t uid) { return ::setuid(uid); }
pid_t getpid() { return ::getpid(); }
pid_t getppid() { return ::getppid(); }
int16_t pid16() { return static_cast<int16_t>(::getpid()); }

// Carries over ZWNOHANG alone and drops any other option bit; the status comes back in the host's
// encoding.
pid_t waitpid(pid_t pid, int* status, int phoneOptions) {
  int options = (phoneOptions & ZWNOHANG) ? WNOHANG : 0;
  return ::waitpid(pid, status, options);
}

int execv(const char* phonePath, char* const argv[]) {
  std::string host = path(phonePath);
  return ::execv(host.c_str(), argv);
}

int execvp(const char* file, char* const argv[]) {
  if (file == nullptr || *file == '\0') {
    errno = ENOENT;
    return -1;
  }
  if (std::strchr(file, '/') != nullptr) return execv(file, argv);
  const char* search = std::getenv("PATH");
  std::string_view all = search ? search : "/bin:/usr/bin";
  bool denied = false;
  int last = ENOENT;
  for (;;) {
    size_t colon = all.find(':');
    std::string dir(all.substr(0, colon));
    std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + file;
    execv(cand.c_str(), argv);
    if (errno == EACCES) denied = true;
    else if (errno != ENOENT && errno != ENOTDIR) last = errno;
    if (colon == std::string_view::npos) break;
    all.remove_prefix(colon + 1);
  }
  errno = denied ? EACCES : last;
  return -1;
}

namespace {

struct PipeChild {
  FILE* stream;
  pid_t pid;
};
std::mutex g_lock;
std::vector<PipeChild> g_children;

// The environment of a pipe-open child: PATH starts with the root's own commands.
std::vector<std::string> childEnv() {
  std::vector<std::string> env;
  // With the root at /r and an inherited PATH of /usr/bin this gives PATH=/r/bin:/r/sbin:/usr/bin.
  std::string pathVar = "PATH=" + plat::path("/bin") + ":" + plat::path("/sbin");
  const char* old = std::getenv("PATH");
  pathVar += ":";
  pathVar += old ? old : "/usr/bin:/bin";
  env.push_back(pathVar);
  // The inherited PATH is skipped because the first entry already contains it.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  return env;
}

}  // namespace

FILE* popen(const char* command, const char* mode) {
  if (command == nullptr || mode == nullptr || (mode[0] != 'r' && mode[0] != 'w') || mode[1] != '\0') {
    errno = EINVAL;
    return nullptr;
  }
  bool reading = mode[0] == 'r';
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  int childEnd = reading ? fds[1] : fds[0];
  int parentEnd = reading ? fds[0] : fds[1];

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, childEnd, reading ? 1 : 0);
  std::vector<std::string> env = childEnv();
  std::vector<char*> envp;
  // These pointers refer to the strings in env, which must stay unchanged until the spawn returns.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command, nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(childEnd);
  if (rc != 0) {
    ::close(parentEnd);
    // posix_spawn returns its error number instead of setting errno.
    errno = rc;
    return nullptr;
  }
  FILE* f = ::fdopen(parentEnd, mode);
  if (f == nullptr) {
    int saved = errno;
    ::close(parentEnd);
    // The shell is already running here, so it is reaped to leave no zombie.
    int st;
    ::waitpid(pid, &st, 0);
    errno = saved;
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_children.push_back({f, pid});
  return f;
}

int pclose(FILE* stream) {
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = 0; i < g_children.size(); ++i)
      if (g_children[i].stream == stream) {
        pid = g_children[i].pid;
        g_children.erase(g_children.begin() + static_cast<long>(i));
        break;
      }
  }
  if (pid < 0) {
    errno = ECHILD;
    return -1;
  }
  // Closing comes before waiting: a command that reads the pipe ends only when it sees end of
  // file.
  std::fclose(stream);
  int status;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : status;
}

}  // namespace plat
