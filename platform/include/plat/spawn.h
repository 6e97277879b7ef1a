// Running another program. Every program that starts another goes through here: the
// child is made by vfork and makes only system calls up to its exec, so nothing is
// allocated or locked between the two (the debug shell has receive threads running);
// its signal mask and the signals it takes at their default action are as asked.
#pragma once
#include <cstdint>
#include <sys/types.h>

namespace plat {

// Bit n stands for phone signal n (see signals.h).
constexpr uint32_t sigbit(int phoneSig) { return phoneSig > 0 && phoneSig < 32 ? 1u << phoneSig : 0; }

struct SpawnRequest {
  const char* path = nullptr;       // phone path of the program (prefixed with the root)
  char* const* argv = nullptr;
  char* const* envp = nullptr;      // nullptr: this process's environment
  uint32_t blocked = 0;             // phone signals blocked in the child; the rest unblocked
  uint32_t defaults = 0;            // phone signals at their default action in the child
  int stdinFd = -1;                 // dup'ed onto 0, 1 and 2 when 0 or above
  int stdoutFd = -1;
  int stderrFd = -1;
  bool newGroup = false;            // the child leads a process group of its own
  int foregroundTty = -1;           // 0 or above: the child's process group becomes the
                                    // foreground group of this terminal before it runs
  const char* cwd = nullptr;        // host directory the child starts in; nullptr: ours
};

// Starts the program. Returns its pid, or -1 with errno when it could not be started
// (a missing or unrunnable program is reported here, not as an exit status).
pid_t spawn(const SpawnRequest& req);

// Waits for that child only, never for another. Returns its pid with *status filled
// when it ended; 0 when wakeFd (0 or above) became readable first, or timeoutMs
// (0 or above) passed, with the child still running; -1 with errno on failure.
// A signal whose handler writes to wakeFd (the signal pipe) thus ends the wait.
pid_t waitChild(pid_t pid, int* status, int wakeFd = -1, int timeoutMs = -1);

}  // namespace plat
