// Unpack-and-load throughput of the DSP loader next to zlib's inflate alone, on one
// image that fills the DSP's memories (dspimage.py bench: about 128 KB of sections,
// compressed to about half). A load runs two passes, each of which reads the image
// file, unpacks it into the image buffer, parses it and writes its sections through
// the host port of the simulated board; the peer inflates the same zlib stream with
// zlib's own allocator the same two times. The ratio is the peer's time over the
// loader's: 1.0x means reading, parsing and loading cost nothing next to unpacking.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "board.h"
#include "brenvik.h"
#include "hpi.h"
#include "plat/root.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Microseconds that f took.
template <typename F>
double timed(F&& f) {
  auto start = Clock::now();
  f();
  std::chrono::duration<double, std::micro> took = Clock::now() - start;
  return took.count();
}

// zlib on its own: the container's stream into a buffer of the loader's size.
uLong inflateAlone(const std::string& container, std::vector<uint8_t>& out) {
  z_stream s{};
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(container.data() + 1));
  s.avail_in = static_cast<uInt>(container.size() - 3);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (inflateInit(&s) != Z_OK || inflate(&s, Z_NO_FLUSH) != Z_STREAM_END) std::abort();
  uLong n = s.total_out;
  inflateEnd(&s);
  return n;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zbenchXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  std::string root = tmpl;
  ::mkdir((root + "/flash").c_str(), 0755);
  std::string image = root + "/flash/work.out";
  std::string make = std::string("python3 ") + DSP_IMAGE_TOOL + " bench " + image;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "dsp_load: %s failed\n", make.c_str());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 1;
  }
  ::setenv("ZEL_ROOT", root.c_str(), 1);
  plat::resetRoot();
  std::string container = readFile(image);

  std::vector<uint8_t> out(dsp::kImageBufSize);
  uLong inflated = inflateAlone(container, out);
  // One board for every load (the DSP program starts again with each); the rounds
  // alternate between the loader and the peer, so a busy moment of the machine costs
  // both alike, and each keeps its fastest.
  dsp::EventLog log;
  dsp::SimDsp sim(log, dsp::SimDsp::kDefaultMailbox);
  dsp::SimBoard board(sim, log);
  dsp::setBus(&board);
  dsp::initDsp();
  const int rounds = 300;
  bool ok = true;
  double loader = 1e30, peer = 1e30;
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);  // what the loads print goes nowhere
  for (int i = 0; i < rounds; ++i) {
    loader = std::min(loader, timed([&] { ok = ok && dsp::brenvik() == 0; }));
    peer = std::min(peer, timed([&] {
                      inflateAlone(container, out);
                      inflateAlone(container, out);
                    }));
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null);
  ok = ok && !log.faulted() && log.lines().back() == "end";
  dsp::setBus(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!ok) {
    std::fprintf(stderr, "dsp_load: a load failed\n");
    return 1;
  }
  double mb = 2.0 * static_cast<double>(inflated) / 1e6;  // two passes' worth of image
  std::printf("dsp: %zu-byte container, %lu bytes inflated, two passes a load (best of %d)\n"
              "  brenvik load (read, unpack, parse, load) %8.1f us  %7.1f MB/s\n"
              "  zlib inflate alone, twice               %8.1f us  %7.1f MB/s\n"
              "ratio loader / zlib throughput: %.2fx (goal at least 0.90x)\n",
              container.size(), inflated, rounds, loader, mb / (loader / 1e6), peer, mb / (peer / 1e6),
              peer / loader);
  return 0;
}
