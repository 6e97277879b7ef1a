// What this test process itself writes to one of its standard streams, caught in
// memory while a Capture lives (the programs it runs in the foreground write there
// too, since they inherit the descriptor).
#pragma once
#include <functional>
#include <string>
#include <unistd.h>

namespace kit {

class Capture {
 public:
  // Takes over the descriptor (STDOUT_FILENO or STDERR_FILENO) until destroyed.
  explicit Capture(int fd = STDOUT_FILENO);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Everything written so far.
  std::string all() const;
  // What was written since the last take() or expect().
  std::string take();
  // Waits until text appears after the mark, then moves the mark past it.
  bool expect(const std::string& text, int timeoutMs = 5000);

 private:
  void flush() const;
  int fd_, mem_ = -1, saved_ = -1;
  size_t mark_ = 0;
};

// Everything written to the descriptor while fn runs.
std::string captured(int fd, const std::function<void()>& fn);

}  // namespace kit
