/*
 * Builds a throwaway phone root under /tmp and runs programs in it, either to completion with both
 * output streams collected or in the background, driven line by line. Creating a root also makes
 * it the active one for the test process, so host-layer calls made by the test work on the same
 * tree. Both ways of running share one fork and exec path, which rewrites the program name and
 * builds the environment. Destroying the root kills the processes that still belong to it, then
 * removes its queues and its directory.
 */
#include "kit.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/clock.h"
#include "plat/msgq.h"
#include "plat/root.h"

extern char** environ;

// Test binaries are programs of their own; their built-in name shows in the messages
// of the host layer (option parser, err/warn).
namespace zel {
const char* __progname = "test";
}

namespace kit {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Waits for a child within the time; true when it ended (status filled).
bool waitFor(pid_t pid, int* status, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    // An error such as ECHILD means that there is no child left to wait for, so waiting on would
    // only use up the time.
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    ::usleep(2000);
  }
}

int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string buildBin() { return ZEL_BUILD_BIN; }

// ---- Proc ----

Proc::~Proc() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  // A process nobody waited for is killed and reaped here, so it does not outlive its Proc or stay
  // behind as a zombie.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

void Proc::send(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(in_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // Any other failure drops the rest of the text silently; the caller notices when an expected
    // answer does not come.
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void Proc::closeInput() {
  if (in_ >= 0) ::close(in_);
  // Without the reset the destructor would close the same number again, which may belong to
  // another file by then.
  in_ = -1;
}

// Serves buffered lines first, since one read can bring several: "logged\nlogged\n" answers two
// calls.
std::string Proc::line(int timeoutMs, bool* ok) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string l = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (ok) *ok = true;
      return l;
    }
    struct pollfd p = {out_, POLLIN, 0};
    int rc = ::poll(&p, 1, msLeft(deadline));
    if (rc < 0 && errno == EINTR) continue;
    char b[4096];
    ssize_t n = rc > 0 ? ::read(out_, b, sizeof b) : 0;
    // Time-out, error and end of file all land here. The returned text equals that of an empty
    // line, so only ok tells them apart; a partial line stays in the buffer.
    if (n <= 0) {
      if (ok) *ok = false;
      return {};
    }
    buf_.append(b, static_cast<size_t>(n));
  }
}

// The first successful wait keeps the status for later calls. The result is -1 both on time-out
// and when a signal ended the process.
int Proc::wait(int timeoutMs) {
  if (!reaped_) {
    int st;
    if (!waitFor(pid_, &st, timeoutMs)) return -1;
    reaped_ = true;
    status_ = decode(st);
  }
  return status_;
}

void Proc::kill(int hostSig) {
  // Once the process is reaped, its pid may be given to a stranger, so no signal is sent.
  if (!reaped_) ::kill(pid_, hostSig);
}

// ---- Root ----

Root::Root() {
  // Orphans of the programs become ours, so teardown can reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  char tmpl[] = "/tmp/zXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) fail("mkdtemp");
  char real[PATH_MAX];
  // processes() compares root paths as text, so links in the path have to be resolved here.
  dir_ = ::realpath(tmpl, real) ? real : tmpl;
  std::string cmd = buildBin() + "/zelroot " + dir_;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zelroot failed for " + dir_);
  activate();
}

Root::~Root() {
  // Kill until nothing of the root is left: a dying parent can still fork.
  for (int round = 0; round < 50; ++round) {
    std::vector<pid_t> left = processes();
    if (left.empty()) break;
    for (pid_t p : left) ::kill(p, SIGKILL);
    ::usleep(5000);
    int st;
    // This takes any child of the test process, adopted orphans included, so Proc objects should
    // be destroyed before their Root.
    while (::waitpid(-1, &st, WNOHANG) > 0) {
    }
  }
  // Another Root may have become active since, and the queue removal acts on the active one.
  activate();
  plat::msgremoveAll();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  ::unsetenv("ZEL_ROOT");
  plat::resetRoot();
}

void Root::activate() const {
  ::setenv("ZEL_ROOT", dir_.c_str(), 1);
  plat::resetRoot();
}

std::string Root::host(std::string_view phonePath) const {
  std::string out = dir_;
  if (phonePath.empty() || phonePath[0] != '/') out += '/';
  out.append(phonePath);
  return out;
}

void Root::write(std::string_view phonePath, std::string_view content, int mode) const {
  std::string file = host(phonePath);
  fs::create_directories(fs::path(file).parent_path());
  // A program or host command linked into the root is replaced, never written through.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) fs::remove(file, ec);
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  f.close();
  // Buffered data may fail to reach the disk only at close, so the check comes after it.
  if (!f) throw std::runtime_error("cannot write " + file);
  ::chmod(file.c_str(), static_cast<mode_t>(mode));
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string Root::read(std::string_view phonePath) const {
  std::ifstream f(host(phonePath), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Root::exists(std::string_view phonePath) const {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing still counts as existing.
  return ::lstat(host(phonePath).c_str(), &st) == 0;
}

void Root::remove(std::string_view phonePath) const {
  std::error_code ec;
  fs::remove(host(phonePath), ec);
}

void Root::install(std::string_view program, std::string_view asName) const {
  std::string at = host("/bin/") + std::string(asName);
  std::error_code ec;
  // create_symlink throws when the name is taken, so an earlier entry goes first; that there may
  // be none is no error.
  fs::remove(at, ec);
  fs::create_symlink(buildBin() + "/" + std::string(program), at);
}

void Root::pinClock(time_t seconds) const {
  activate();
  if (plat::clockPin(seconds) != 0) fail("pin clock");
}

std::vector<pid_t> Root::processes() const {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (struct dirent* e = ::readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    pid_t pid = std::atoi(e->d_name);
    // Leaving out this process keeps the teardown from killing the test itself.
    if (pid != ::getpid() && plat::rootOfProcess(pid) == dir_) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

// "dhcp" becomes <root>/bin/dhcp and "/sbin/tftpd" becomes <root>/sbin/tftpd; a relative path with
// a slash is kept and resolves against the working directory.
std::string Root::program(const std::string& argv0) const {
  if (argv0.find('/') == std::string::npos) return dir_ + "/bin/" + argv0;
  if (argv0[0] == '/') return dir_ + argv0;
  return argv0;
}

std::vector<std::string> Root::environment(const RunOpts& opts) const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("ZEL_ROOT=") || v.starts_with("PATH=") || v.starts_with("TZ=")) continue;
    env.emplace_back(v);
  }
  const char* path = std::getenv("PATH");
  env.push_back("ZEL_ROOT=" + dir_);
  env.push_back("PATH=" + dir_ + "/bin:" + dir_ + "/sbin:" + (path ? path : "/usr/bin:/bin"));
  env.push_back("TZ=UTC");
  // The caller's entries win over the kit's own.
  for (const std::string& e : opts.env) {
    // The key includes the '=', so "TZ=" does not also remove TZDIR; each caller's entry therefore
    // needs one.
    std::string key = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& have) { return have.starts_with(key); });
    env.push_back(e);
  }
  return env;
}

pid_t Root::start(const std::vector<std::string>& argv, const RunOpts& opts, int in, int out,
                  int err) const {
  if (argv.empty()) throw std::runtime_error("empty argv");
  std::vector<std::string> args;
  if (opts.uid >= 0) {
    // setpriv is the host's own program and drops to the given user before it runs the phone
    // program named after "--".
    args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(opts.uid),
            "--regid=" + std::to_string(opts.uid), "--clear-groups", "--"};
  }
  args.push_back(program(argv[0]));
  args.insert(args.end(), argv.begin() + 1, argv.end());
  std::vector<std::string> env = environment(opts);
  std::string cwd = opts.cwd.empty() ? dir_ : opts.cwd;

  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A pipe end inherited from the test would keep another reader from ever seeing end of file.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // Exit status 126 means the working directory could not be entered, 127 that the program could
    // not be executed.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> a, e;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  return pid;
}

Result Root::run(const std::vector<std::string>& argv, const RunOpts& opts) const {
  int in[2], out[2], err[2];
  // The close-on-exec flag is not copied by dup2, so the child keeps its streams 0 to 2 and loses
  // the originals.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) fail("pipe");
  pid_t pid = start(argv, opts, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Result r;
  auto deadline = Clock::now() + std::chrono::milliseconds(opts.timeoutMs);
  size_t written = 0;
  int inFd = in[1];
  // Without input the child sees end of file at once. Otherwise the pipe must not block, or a
  // child that is stuck writing output would stall this loop.
  if (opts.input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  // Runs until both output streams reach end of file, so a background process that keeps one open
  // holds the run until its time-out.
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd p[3];
    int n = 0;
    int io = -1, oo = -1, eo = -1;
    // The array is packed, so each index records where its descriptor went; -1 means it is not
    // polled this round.
    if (inFd >= 0) p[io = n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) p[oo = n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) p[eo = n++] = {errFd, POLLIN, 0};
    int left = msLeft(deadline);
    if (left == 0) {
      r.timedOut = true;
      break;
    }
    int rc = ::poll(p, static_cast<nfds_t>(n), left);
    if (rc < 0 && errno == EINTR) continue;
    if (io >= 0 && p[io].revents) {
      ssize_t w = ::write(inFd, opts.input.data() + written, opts.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // A child that no longer reads its input is no failure: the rest counts as written, so the
      // pipe is closed.
      if (w < 0 && errno != EAGAIN) written = opts.input.size();
      if (written == opts.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
    auto drain = [](int& fd, std::string& into) {
      char b[8192];
      ssize_t k = ::read(fd, b, sizeof b);
      if (k > 0) {
        into.append(b, static_cast<size_t>(k));
      } else {
        ::close(fd);
        fd = -1;
      }
    };
    if (oo >= 0 && p[oo].revents) drain(outFd, r.out);
    if (eo >= 0 && p[eo].revents) drain(errFd, r.err);
  }
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0) ::close(fd);
  int st = 0;
  // A child may close its streams shortly before it exits, hence 50 ms beyond the remaining time.
  if (r.timedOut || !waitFor(pid, &st, msLeft(deadline) + 50)) {
    r.timedOut = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
  r.status = decode(st);
  // A child ended by a signal has status -1 and the signal's number here.
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return r;
}

std::unique_ptr<Proc> Root::spawn(const std::vector<std::string>& argv, const RunOpts& opts) const {
  int in[2], out[2], err;
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) fail("pipe");
  err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto p = std::make_unique<Proc>();
  // The program's error output is discarded; if /dev/null cannot be opened, it goes to the test's
  // own.
  p->pid_ = start(argv, opts, in[0], out[1], err >= 0 ? err : 2);
  ::close(in[0]);
  ::close(out[1]);
  if (err >= 0) ::close(err);
  p->in_ = in[1];
  p->out_ = out[0];
  return p;
}

}  // namespace kit
