#include "plat/root.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::mutex g_lock;
std::string g_root;
// Set even when loading fails, so a bad value is not tried again before resetRoot.
bool g_known = false;
bool g_valid = false;

// realpath of the directory, without a trailing slash; "/" becomes "".
bool normalise(const char* dir, std::string& out) {
  if (dir == nullptr || dir[0] != '/') return false;
  char buf[PATH_MAX];
  if (::realpath(dir, buf) == nullptr) return false;
  struct stat st;
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out = buf;
  // An empty root lets path join "/etc/x" without a double slash.
  if (out == "/") out.clear();
  return true;
}

// The caller must hold g_lock.
void load() {
  if (g_known) return;
  g_known = true;
  g_valid = normalise(std::getenv("ZEL_ROOT"), g_root);
}

}  // namespace

bool haveRoot() {
  std::lock_guard<std::mutex> hold(g_lock);
  load();
  return g_valid;
}

void requireRoot(const char* progname) {
  if (haveRoot()) return;
  const char* v = std::getenv("ZEL_ROOT");
  if (v == nullptr || *v == '\0')
    std::fprintf(stderr, "%s: ZEL_ROOT is not set; run the program inside a phone root (see zelroot)\n",
                 progname);
  else
    std::fprintf(stderr, "%s: ZEL_ROOT %s is not an absolute path to a directory\n", progname, v);
  std::exit(2);
}

// The inner scope drops the lock before requireRoot, which takes it again through haveRoot; a
// std::mutex locked twice by one thread would deadlock.
const std::string& root() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    load();
    if (g_valid) return g_root;
  }
  requireRoot("zel");
  return g_root;  // not reached
}

void resetRoot() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_known = false;
  g_valid = false;
  g_root.clear();
}

std::string path(std::string_view phonePath) {
  if (phonePath.empty() || phonePath[0] != '/') return std::string(phonePath);
  std::string out = root();
  // On the phone "/.." is "/": a ".." that would climb above the root is dropped, so
  // no phone path (from a requester, a script, a core file) names a host file outside
  // the root. Everything else is kept as written, for the kernel to resolve.
  int depth = 0;
  size_t at = 0;
  while (at < phonePath.size()) {
    size_t end = phonePath.find('/', at + 1);
    if (end == std::string_view::npos) end = phonePath.size();
    std::string_view part = phonePath.substr(at + 1, end - at - 1);  // between slashes
    if (part == "..") {
      if (depth == 0) {
        at = end;
        continue;
      }
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    out.append(phonePath.substr(at, end - at));
    at = end;
  }
  if (out.size() == root().size()) out.push_back('/');
  return out;
}

std::string statePath(std::string_view rel) {
  std::string out = root();
  out.append("/host/");
  out.append(rel);
  return out;
}

int makeDirs(std::string_view hostPath) {
  std::string p(hostPath);
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
  }
  return 0;
}

int openAppend(const std::string& hostPath) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  int fd = ::open(hostPath.c_str(), kFlags, 0644);
  if (fd < 0 && errno == ENOENT) {
    size_t slash = hostPath.rfind('/');
    // The result is not checked because the second open reports whatever is still wrong.
    if (slash != std::string::npos && slash > 0) makeDirs(std::string_view(hostPath).substr(0, slash));
    fd = ::open(hostPath.c_str(), kFlags, 0644);
  }
  return fd;
}

int appendLine(const std::string& hostPath, std::string_view line) {
  int fd = openAppend(hostPath);
  if (fd < 0) return -1;
  ssize_t n = ::write(fd, line.data(), line.size());
  int saved = errno;
  ::close(fd);
  if (n == static_cast<ssize_t>(line.size())) return 0;
  // A short write leaves no errno of its own, so it is reported as EIO.
  errno = n < 0 ? saved : EIO;
  return -1;
}

std::string rootOfProcess(int pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/environ", pid);
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string env;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    env.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  static constexpr std::string_view key = "ZEL_ROOT=";
  size_t at = 0;
  while (at < env.size()) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    std::string_view entry(env.data() + at, end - at);
    if (entry.substr(0, key.size()) == key) {
      std::string value(entry.substr(key.size()));
      std::string out;
      if (!normalise(value.c_str(), out)) return {};
      // An empty result means that no valid root was found, so the host's own root is spelled "/".
      return out.empty() ? std::string("/") : out;
    }
    at = end + 1;
  }
  return {};
}

}  // namespace plat
