// zelroot DIR: lays out a phone root at DIR for running the phone's programs by hand
// (ZEL_ROOT=DIR) or from tests: the phone's folders, the skeleton files (trace files,
// accounts), the built programs in /bin and the host commands that stand in for the
// phone's standard ones.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kFolders[] = {"bin",   "sbin", "etc/trace", "usr/local/trace", "usr/tmp", "tmp",
                                "zel",   "dev",  "flash",     "var/log",         "host"};

// Host commands that behave as the phone's own do for what the programs ask of them.
const char* const kHostCommands[] = {"sh", "cat", "ls", "echo", "sleep", "rm", "cp", "mv", "mkdir",
                                     "uname"};

// Skeleton files that hold secrets: only their owner may read them.
const char* const kPrivate[] = {"etc/login.keys"};

// Programs that the phone also has under a second path.
struct Extra {
  const char* program;
  const char* phonePath;
};
const Extra kExtras[] = {{"tftp", "sbin/tftpd"}};

int usage() {
  std::fprintf(stderr, "usage: zelroot DIR\n");
  return 2;
}

fs::path selfDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return fs::path(buf).parent_path();
}

bool linkTo(const fs::path& target, const fs::path& at, std::error_code& ec) {
  fs::remove(at, ec);
  fs::create_symlink(target, at, ec);
  return !ec;
}

std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string cand = all.substr(at, end - at) + "/" + name;
    if (!cand.empty() && cand[0] == '/' && ::access(cand.c_str(), X_OK) == 0) return cand;
    at = end + 1;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') return usage();
  std::error_code ec;
  fs::path dir = fs::absolute(argv[1], ec);
  fs::path bin = selfDir();
  if (ec || bin.empty()) {
    std::fprintf(stderr, "zelroot: cannot find the build's programs\n");
    return 1;
  }
  for (const char* f : kFolders) {
    fs::create_directories(dir / f, ec);
    if (ec) {
      std::fprintf(stderr, "zelroot: %s: %s\n", (dir / f).c_str(), ec.message().c_str());
      return 1;
    }
  }
  fs::permissions(dir / "tmp", fs::perms::all | fs::perms::sticky_bit, ec);
  fs::permissions(dir / "usr/tmp", fs::perms::all | fs::perms::sticky_bit, ec);

  fs::path skel = bin.parent_path() / "share" / "skel";
  if (fs::is_directory(skel)) {
    fs::copy(skel, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "zelroot: copying %s: %s\n", skel.c_str(), ec.message().c_str());
      return 1;
    }
  }
  for (const char* f : kPrivate) {
    fs::path at = dir / f;
    if (fs::exists(at)) fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) {
      std::fprintf(stderr, "zelroot: %s: %s\n", at.c_str(), ec.message().c_str());
      return 1;
    }
  }
  // The null device is the host's own, so output sent to "/dev/null" is discarded
  // instead of piling up in a file of the root.
  if (!fs::exists(fs::symlink_status(dir / "dev/null"))) fs::create_symlink("/dev/null", dir / "dev/null", ec);
  if (ec) {
    std::fprintf(stderr, "zelroot: %s: %s\n", (dir / "dev/null").c_str(), ec.message().c_str());
    return 1;
  }
  // The console: a plain file unless the caller made it something else already.
  if (!fs::exists(fs::symlink_status(dir / "dev/tty0"))) {
    FILE* f = std::fopen((dir / "dev/tty0").c_str(), "w");
    if (f) std::fclose(f);
  }

  for (const fs::directory_entry& e : fs::directory_iterator(bin, ec)) {
    fs::path name = e.path().filename();
    if (name == "zelroot") continue;
    fs::path at = dir / "bin" / name;
    if (e.is_symlink()) {
      // An invocation name: keep it pointing at its program inside the root.
      fs::path target = fs::read_symlink(e.path(), ec);
      if (!ec && target.is_relative() && !linkTo(target, at, ec)) break;
    } else if (e.is_regular_file()) {
      if (!linkTo(e.path(), at, ec)) break;
    }
  }
  if (ec) {
    std::fprintf(stderr, "zelroot: installing programs: %s\n", ec.message().c_str());
    return 1;
  }
  for (const Extra& x : kExtras)
    if (fs::exists(bin / x.program)) linkTo(bin / x.program, dir / x.phonePath, ec);
  // The host's POSIX shell for scripts of tests and tools; the phone's own sh is /bin/sh.
  if (std::string host = findOnPath("sh"); !host.empty()) linkTo(host, dir / "bin" / "sh-host", ec);
  for (const char* c : kHostCommands) {
    fs::path at = dir / "bin" / c;
    if (fs::exists(fs::symlink_status(at))) continue;
    std::string host = findOnPath(c);
    if (!host.empty()) linkTo(host, at, ec);
  }
  return 0;
}
