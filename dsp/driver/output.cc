/*
 * Saves the end state of a simulation: both DSP memories as raw bytes and the event log as text.
 * Once the folder exists, writeOutput tries all three files even if one fails, and returns -1 if
 * any did; writeFile prints the reason itself.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "plat/be.h"
#include "plat/progname.h"
#include "plat/root.h"

namespace brenviksim {
namespace {

int writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes need not set errno, and the message below would show an unrelated
      // error.
      if (n == 0) errno = EIO;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // Saved before close can change it; an error from close is reported only if the writes
  // succeeded.
  int saved = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok) return 0;
  std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, path.c_str(), std::strerror(saved));
  return -1;
}

std::string memoryBytes(const std::vector<uint16_t>& words) {
  std::string out(words.size() * 2, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  // High byte first whatever the host's order: a word 0xDEAD at index 1 becomes DE at offset 2 and
  // AD at 3.
  for (size_t i = 0; i < words.size(); ++i) plat::putBe16(p + 2 * i, words[i]);
  return out;
}

}  // namespace

int writeOutput(const std::string& dir, const dsp::SimDsp& dsp, const dsp::EventLog& log) {
  if (plat::makeDirs(dir) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", zel::__progname, dir.c_str(), std::strerror(errno));
    return -1;
  }
  std::string text;
  for (const std::string& line : log.lines()) text += line + "\n";
  int status = writeFile(dir + "/int.mem", memoryBytes(dsp.internalMemory()));
  status |= writeFile(dir + "/ext.mem", memoryBytes(dsp.externalMemory()));
  status |= writeFile(dir + "/log", text);
  return status == 0 ? 0 : -1;
}

}  // namespace brenviksim
