// tftp_fetch: fetches the same 10 MB file from Debian's tftpd-hpa on 127.0.0.1 with our
// tftp and with Debian's tftp-hpa client, alternating, several rounds each, and prints
// the median time and throughput of both, their ratio (ours / peer, above 1 is faster)
// and the peak memory of each. Runs as root inside a private network namespace.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/ptrace.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "netns.h"
#include "peers.h"

namespace {

constexpr size_t kFileSize = 10 * 1024 * 1024;
// The warm-up round -1 comes on top of these. With 15 kept samples the median is the middle one,
// v[7] after sorting.
constexpr int kRounds = 15;
const char kPeerClient[] = "/usr/bin/tftp";

// ok stays false on every early return of runOnce, so seconds and maxRssKb mean something only
// once ok has been checked.
struct Sample {
  double seconds = 0;
  long maxRssKb = 0;
  bool ok = false;
};

// The peak of the program's own memory: VmHWM of its image, read when it stops at its
// exit under ptrace. (A rusage maximum would include the pages of this process, whose
// image the child had until its exec.)
long peakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The "VmHWM:" label is six characters long; atol skips the blanks after it and stops at the
  // unit. A status without that line gives 0.
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

Sample runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // Both arrays only borrow the strings of argv and env, and are built before the fork so that the
  // child has little left to do before its exec.
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  Sample s;
  // The clock starts before the fork and is read after the exit is reaped, so process creation and
  // the ptrace stops count for both clients alike.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return s;
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  int st = 0;
  // After PTRACE_TRACEME a successful exec stops the child with SIGTRAP. A failed one ends in
  // _exit(127), which is no stop, so the sample returns with ok false.
  if (::waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) return s;  // stopped at its exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    if (::waitpid(pid, &st, 0) != pid) return s;
    if (WIFEXITED(st) || WIFSIGNALED(st)) break;
    int sig = 0;
    // An exit event arrives as SIGTRAP with the event number above it: 5 | 6 << 8 = 0x605. It is
    // tested before the general stop because it is one too, and its SIGTRAP must not be passed on,
    // so sig stays 0.
    if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      s.maxRssKb = peakKb(pid);
    } else if (WIFSTOPPED(st)) {
      // Any other signal is handed back on resuming; otherwise tracing would swallow it and a
      // client waiting for a timer signal would behave differently.
      sig = WSTOPSIG(st);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
  }
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  return s;
}

// A file that cannot be opened reads as empty, which never equals the 10 MB content.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int fail(const char* what) {
  std::fprintf(stderr, "tftp_fetch: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  if (::access(kPeerClient, X_OK) != 0) return fail("tftp-hpa's client is missing (make bench installs it)");
  // This comes before the server and clients start, since child processes inherit the namespace.
  std::string why = kit::privateNetwork();
  if (!why.empty()) return fail(why.c_str());

  char tmpl[] = "/tmp/zXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return fail("mkdtemp");
  std::string root = tmpl;
  if (std::system((std::string(ZEL_BUILD_BIN) + "/zelroot " + root).c_str()) != 0) return fail("zelroot");
  std::string srv = root + "/srv";
  ::mkdir(srv.c_str(), 0755);
  std::string content(kFileSize, '\0');
  // The fixed seed gives the same bytes on every run. The product wraps modulo 2^32 and the top
  // byte is taken because the low bits repeat soon: the first x is 3554416254, giving byte 211.
  uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is served.
  std::ofstream(srv + "/big.bin", std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  ::chmod((srv + "/big.bin").c_str(), 0644);

  int status = 0;
  {
    // The enclosing block ends the server's life before its directory is removed.
    kit::TftpServer server(srv);
    if (!server.error().empty()) return fail(server.error().c_str());
    const std::string oursOut = root + "/tmp/ours.bin";
    const std::string peerOut = root + "/tmp/peer.bin";
    std::vector<std::string> oursEnv = {"ZEL_ROOT=" + root, "TFTP=127.0.0.1", "PATH=/usr/bin:/bin"};
    std::vector<double> ours, peer;
    long oursRss = 0, peerRss = 0;
    // Our client resolves its output path inside ZEL_ROOT, so /tmp/ours.bin is oursOut on the
    // host; the peer gets the host path itself.
    auto runOurs = [&] { return runOnce({root + "/bin/tftp", "big.bin", "/tmp/ours.bin"}, oursEnv); };
    auto runPeer = [&] {
      // Binary mode is needed: netascii would translate line-end bytes in the content and the
      // comparison would fail.
      return runOnce({kPeerClient, "-m", "binary", "127.0.0.1", "-c", "get", "big.bin", peerOut},
                     {"PATH=/usr/bin:/bin"});
    };
    // Round -1 warms up and is checked but not recorded. As -1 % 2 is -1, the peer goes first in
    // it. Both outputs are removed beforehand, so an old copy cannot pass for a new fetch.
    for (int round = -1; round < kRounds; ++round) {
      ::unlink(oursOut.c_str());
      ::unlink(peerOut.c_str());
      Sample a, b;
      if (round % 2 == 0) {
        a = runOurs();
        b = runPeer();
      } else {
        b = runPeer();
        a = runOurs();
      }
      if (!a.ok || slurp(oursOut) != content) return fail("our tftp did not fetch the file whole");
      if (!b.ok || slurp(peerOut) != content) return fail("tftp-hpa did not fetch the file whole");
      if (round < 0) continue;
      ours.push_back(a.seconds);
      peer.push_back(b.seconds);
      // Memory keeps the highest peak of the rounds, whereas time is reported as a median.
      oursRss = std::max(oursRss, a.maxRssKb);
      peerRss = std::max(peerRss, b.maxRssKb);
    }
    double mb = static_cast<double>(kFileSize) / (1024.0 * 1024.0);
    double tOurs = median(ours), tPeer = median(peer);
    std::printf("10 MB over loopback, median of %d rounds each\n", kRounds);
    std::printf("  ours      %.3f s  %6.2f MB/s  peak %ld KB\n", tOurs, mb / tOurs, oursRss);
    std::printf("  tftp-hpa  %.3f s  %6.2f MB/s  peak %ld KB\n", tPeer, mb / tPeer, peerRss);
    // Both move the same bytes, so the throughput ratio is the inverse time ratio: 0.5 s against
    // the peer's 0.6 s gives 1.20.
    std::printf("  throughput ratio ours/tftp-hpa %.2f (goal: at least 1.00)\n", tPeer / tOurs);
    std::printf("  peak memory ratio ours/tftp-hpa %.2f\n", static_cast<double>(oursRss) / static_cast<double>(peerRss));
  }
  std::system(("rm -rf " + root).c_str());
  return status;
}
