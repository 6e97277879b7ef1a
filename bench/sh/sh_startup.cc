// sh_startup: how long the phone's sh takes to start and run "/bin/true", and to run a
// script of 1,000 variable assignments, against busybox sh, dash and tcsh in the same
// run. Prints each shell's median and the ratio of ours to the fastest peer.
//
// Like is measured with like: every shell gets the same environment and runs the same
// absolute command, the caches are warmed first, and the shells take turns within each
// round (the order rotating from round to round), so a burst of load on a shared machine
// falls on all of them alike instead of on whichever happened to be measured then.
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Shell {
  const char* name;
  std::string path;
  std::vector<std::string> startArgs;  // then the command
  std::string scriptFile;
  bool ours = false;
  std::vector<std::string> argv[2];  // start-up, script
  std::vector<double> times[2];
};

// One run in milliseconds, or -1 when the shell could not be started or failed.
double runOnce(const std::vector<std::string>& argv, char** env) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), env);
  int st = 0;
  if (rc == 0) waitpid(pid, &st, 0);
  auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> t) {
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
  // One environment for all: ours needs its root, the peers ignore it.
  std::string envRoot = "ZEL_ROOT=" + root;
  std::string envPath = "PATH=/bin:/usr/bin";
  char* env[] = {envRoot.data(), envPath.data(), nullptr};

  // Ours runs the phone's /bin/true (the host's, linked into the root).
  fs::create_symlink("/bin/true", root + "/bin/true");
  std::string phoneScript = root + "/set.sh", posixScript = root + "/posix.sh";
  writeScript(phoneScript, true);
  writeScript(posixScript, false);

  std::vector<Shell> all = {
      {"sh (ours)", root + "/bin/sh", {"-f"}, "/set.sh", true, {}, {}},
      {"busybox sh", "/bin/busybox", {"sh"}, posixScript, false, {}, {}},
      {"dash", "/bin/dash", {}, posixScript, false, {}, {}},
      {"tcsh", "/bin/tcsh", {"-f"}, phoneScript, false, {}, {}},
  };
  std::vector<Shell*> shells;
  for (Shell& s : all) {
    if (::access(s.path.c_str(), X_OK) != 0) {
      std::printf("%-12s not installed, skipped\n", s.name);
      continue;
    }
    for (std::vector<std::string>& a : s.argv) {
      a = {s.path};
      a.insert(a.end(), s.startArgs.begin(), s.startArgs.end());
    }
    s.argv[0].insert(s.argv[0].end(), {"-c", "/bin/true"});
    s.argv[1].push_back(s.scriptFile);
    shells.push_back(&s);
  }
  if (shells.empty() || !shells[0]->ours) return 1;

  const int rounds[2] = {400, 100}, warmup = 10;
  for (int k = 0; k < 2; ++k) {
    for (int r = -warmup; r < rounds[k]; ++r) {
      for (size_t i = 0; i < shells.size(); ++i) {
        Shell& s = *shells[(i + static_cast<size_t>(r + warmup)) % shells.size()];
        double ms = runOnce(s.argv[k], env);
        if (ms < 0) {
          std::fprintf(stderr, "sh_startup: %s failed\n", s.name);
          fs::remove_all(root);
          return 1;
        }
        if (r >= 0) s.times[k].push_back(ms);
      }
    }
  }

  double ours[2] = {-1, -1}, best[2] = {-1, -1};
  const char* bestName[2] = {"", ""};
  for (Shell* s : shells) {
    double t[2] = {median(s->times[0]), median(s->times[1])};
    std::printf("%-12s start-up %.3f ms   1,000 set lines %.3f ms\n", s->name, t[0], t[1]);
    for (int k = 0; k < 2; ++k) {
      if (s->ours) {
        ours[k] = t[k];
      } else if (best[k] < 0 || t[k] < best[k]) {
        best[k] = t[k];
        bestName[k] = s->name;
      }
    }
  }
  std::printf("medians of %d and %d interleaved rounds\n", rounds[0], rounds[1]);
  const char* what[2] = {"start-up (sh -f -c /bin/true)", "1,000-line script"};
  for (int k = 0; k < 2; ++k) {
    if (ours[k] > 0 && best[k] > 0)
      std::printf("%s: %.2fx the fastest peer (%s)\n", what[k], ours[k] / best[k], bestName[k]);
  }
  fs::remove_all(root);
  return 0;
}
