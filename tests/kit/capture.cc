/*
 * Points a standard stream of this process at an in-memory file and reads the text back while the
 * stream stays redirected. Reads name their own offset, so they do not move the position at which
 * writers append. take() and expect() share one mark and so consume text in turn, while all()
 * ignores it.
 */
#include "capture.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>

namespace kit {

Capture::Capture(int fd) : fd_(fd) {
  flush();
  mem_ = ::memfd_create("capture", MFD_CLOEXEC);
  saved_ = ::dup(fd_);
  if (mem_ < 0 || saved_ < 0 || ::dup2(mem_, fd_) < 0) throw std::runtime_error("capture");
}

Capture::~Capture() {
  flush();
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::close(mem_);
}

// The C streams buffer: what was printed before and during the capture goes where it
// was meant to.
void Capture::flush() const { std::fflush(fd_ == STDERR_FILENO ? stderr : stdout); }

std::string Capture::all() const {
  flush();
  std::string out;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(mem_, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

std::string Capture::take() {
  std::string everything = all();
  std::string fresh = everything.substr(mark_);
  mark_ = everything.size();
  return fresh;
}

bool Capture::expect(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string everything = all();
    size_t at = everything.find(text, mark_);
    if (at != std::string::npos) {
      // Only text up to the end of the match is consumed: after "a b c", expecting "b" leaves " c"
      // for the next call.
      mark_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string captured(int fd, const std::function<void()>& fn) {
  Capture capture(fd);
  fn();
  return capture.all();
}

}  // namespace kit
