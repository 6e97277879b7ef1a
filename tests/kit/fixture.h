// Fixtures that share no code with the codecs under test: bytes laid out by python3's
// struct module, the output of host commands, a readable dump for failure messages,
// and a watchdog for calls that wait on a queue for ever.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kit {

class Root;

// What a command of the host's /bin/sh prints on its standard output; *status gets
// its exit status (-1 when it could not be run or a signal ended it).
std::string hostOutput(const std::string& command, int* status);

// The standard output of a python3 script, run from a file under the root's /tmp. A
// script that fails (exits non-zero) fails the test, since its output would be no
// fixture at all.
std::string python(const Root& root, const std::string& script);

// The bytes of a python3 expression over the struct and socket modules, e.g.
// py("struct.pack('>ii', 5, 6)").
std::string py(const std::string& expr);

// Waits until the task (a process or a thread id) sleeps in a kernel function whose
// name holds what (its /proc wchan: "msgrcv", "poll"...): the sign that it has reached
// that blocking wait, before a test acts on it or asserts that nothing came of a
// silence. False when it did not within the time.
bool waitsIn(int task, const std::string& what, int timeoutMs = 5000);

// Bytes as hex, 16 a line, each line led by its offset.
std::string hex(const std::string& bytes);

// A call that waits on a queue with no peer answering would wait for ever: when the
// time runs out the watchdog removes the active root's queues, which ends the wait with
// an error, and the test fails with the given message.
class QueueWatchdog {
 public:
  explicit QueueWatchdog(const char* what = "no reply arrived", int ms = 5000);
  ~QueueWatchdog();
  QueueWatchdog(const QueueWatchdog&) = delete;
  QueueWatchdog& operator=(const QueueWatchdog&) = delete;

 private:
  const char* what_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace kit
