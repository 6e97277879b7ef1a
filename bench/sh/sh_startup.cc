// sh_startup: how long the phone's sh takes to start and run "/bin/true", and to run a
// script of 1,000 variable assignments, against busybox sh, dash and tcsh in the same
// run. Prints each shell's median and the ratio of ours to the fastest peer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The argument list is path, then startArgs, then either `-c /bin/true` or a script, so startArgs
// holds what must come before both, such as busybox's applet name.
struct Shell {
  const char* name;
  std::string path;
  std::vector<std::string> startArgs;  // then the command
  std::string scriptFile;
  bool present = false;
};

// Returns the wall-clock milliseconds from spawn to reaping, or -1 when the spawn fails or the
// child is killed or exits non-zero. argv[0] must be a full path, since posix_spawn does not
// search PATH.
double runOnce(const std::vector<std::string>& argv, char** env) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Only stdout is discarded; a shell's complaints on stderr still reach the terminal.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts once the arguments and file actions are ready, so their set-up is not
  // counted.
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), env) != 0) return -1;
  int st;
  waitpid(pid, &st, 0);
  auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// One failed run gives -1 for the whole series. For an even count the upper middle value is taken:
// with 200 runs, index 100, the 101st smallest.
double median(const std::vector<std::string>& argv, char** env, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    double ms = runOnce(argv, env);
    if (ms < 0) return -1;
    t.push_back(ms);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The 1,000 lines cycle through 50 names, so each variable is assigned 20 times: v0 gets value0,
// then value50, and so on.
void writeScript(const std::string& file, bool csh) {
  std::ofstream f(file);
  for (int i = 0; i < 1000; ++i) {
    int n = i % 50;
    if (csh) f << "set v" << n << " = value" << i << "\n";
    else f << "v" << n << "=value" << i << "\n";
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zbenchXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  std::string root = tmpl;
  std::string cmd = std::string(ZEL_BUILD_BIN) + "/zelroot " + root;
  if (std::system(cmd.c_str()) != 0) return 1;
  std::string envRoot = "ZEL_ROOT=" + root;
  std::string envPath = "PATH=/bin:/usr/bin";
  // These arrays point into the strings above, which must outlive every run; a child sees these
  // variables and nothing else of this process's environment.
  char* ourEnv[] = {envRoot.data(), envPath.data(), nullptr};
  std::string hostPath = "PATH=/usr/bin:/bin";
  char* peerEnv[] = {hostPath.data(), nullptr};

  // Ours runs the phone's /bin/true (the host's, linked into the root).
  fs::create_symlink("/bin/true", root + "/bin/true");
  std::string phoneScript = root + "/set.sh", posixScript = root + "/posix.sh";
  writeScript(phoneScript, true);
  writeScript(posixScript, false);

  // Ours must stay first: the loop below recognises it by the address of shells[0].
  std::vector<Shell> shells = {
      {"sh (ours)", root + "/bin/sh", {"-f"}, phoneScript},
      {"busybox sh", "/bin/busybox", {"sh"}, posixScript},
      {"dash", "/bin/dash", {}, posixScript},
      {"tcsh", "/bin/tcsh", {"-f"}, phoneScript},
  };
  for (Shell& s : shells) s.present = ::access(s.path.c_str(), X_OK) == 0;
  const int runs = 200;
  // -1 stands for no result yet, the same value median gives for a failed series.
  double ours[2] = {-1, -1}, best[2] = {-1, -1};
  const char* bestName[2] = {"", ""};
  for (Shell& s : shells) {
    if (!s.present) {
      std::printf("%-12s not installed, skipped\n", s.name);
      continue;
    }
    char** env = &s == &shells[0] ? ourEnv : peerEnv;
    std::vector<std::string> start = {s.path};
    start.insert(start.end(), s.startArgs.begin(), s.startArgs.end());
    std::vector<std::string> trueRun = start, scriptRun = start;
    trueRun.insert(trueRun.end(), {"-c", "/bin/true"});
    // Ours runs with ZEL_ROOT set and names the script by its path inside that root; the peers
    // need the host path.
    scriptRun.push_back(&s == &shells[0] ? "/set.sh" : s.scriptFile);
    // The script series is a quarter as long: 50 runs against 200.
    double t[2] = {median(trueRun, env, runs), median(scriptRun, env, runs / 4)};
    std::printf("%-12s start-up %.3f ms   1,000 set lines %.3f ms\n", s.name, t[0], t[1]);
    // Index 0 is start-up, 1 the script. A peer's failed series (-1) is never taken as best, and
    // the first valid time replaces the initial -1.
    for (int k = 0; k < 2; ++k) {
      if (&s == &shells[0]) {
        ours[k] = t[k];
      } else if (t[k] > 0 && (best[k] < 0 || t[k] < best[k])) {
        best[k] = t[k];
        bestName[k] = s.name;
      }
    }
  }
  const char* what[2] = {"start-up (sh -f -c /bin/true)", "1,000-line script"};
  // Times are compared, so above 1.0x means ours is slower. The line is left out when ours failed
  // or no peer has a valid time.
  for (int k = 0; k < 2; ++k) {
    if (ours[k] > 0 && best[k] > 0)
      std::printf("%s: %.2fx the fastest peer (%s)\n", what[k], ours[k] / best[k], bestName[k]);
  }
  fs::remove_all(root);
  return 0;
}
