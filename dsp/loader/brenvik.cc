/*
 * Brings up the DSP program in two passes over one image. Pass 0 writes sections straight through
 * the host port; the program is then started by storing its entry point, and the mailbox base it
 * publishes is read back. Pass 1 hands over the remaining sections chunk by chunk through a bounce
 * buffer and the mailbox words. Each pass opens, inflates and parses the image afresh, so only
 * G_uEntryPoint and the mailbox addresses last between steps. Nothing here calls initDsp: chip
 * select 4 must already be open.
 */
#include "brenvik.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "coff2.h"
#include "hpi.h"
#include "inflate_lib.h"
#include "plat/root.h"

namespace dsp {

uint16_t G_uEntryPoint = 0;
uint16_t uAddrExtMem = 0, uAddrSizeInWords = 0, uAddrLoadDone = 0, uAddrXferEnd = 0;

namespace {

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  // May be called early and again by the destructor: fd_ at -1 keeps a descriptor number that has
  // since been reused from being closed.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int openImage(const char* phonePath) { return ::open(plat::path(phonePath).c_str(), O_RDONLY | O_CLOEXEC); }

// The whole file, or the bytes read before a short read or an error.
intmax_t readAll(int fd, uint8_t* into, intmax_t size) {
  intmax_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, into + got, static_cast<size_t>(std::min<intmax_t>(size - got, SSIZE_MAX)));
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the file ended before the size fstat gave; the caller sees the short count
    // and refuses the image.
    if (n <= 0) break;
    got += n;
  }
  return got;
}

void busyWait() { bus().delay(); }

void loadInternal(const uint8_t* image, const CoffImage& coff) {
  uint16_t words[kChunkWords];
  for (const CoffSection& s : coff.sections) {
    if (!loadedInPass0(s)) continue;
    for (uint32_t i = 0; i < s.size; i += kChunkWords) {
      uint32_t n = std::min(kChunkWords, s.size - i);
      sectionWords(image, coff, s, i, n, words);
      brenkWriteBuf(static_cast<uint16_t>(s.physAddr + i), words, static_cast<int>(n));
    }
  }
}

void loadExternal(const uint8_t* image, const CoffImage& coff) {
  uint16_t words[kChunkWords];
  for (const CoffSection& s : coff.sections) {
    if (!loadedInPass1(s)) continue;
    for (uint32_t i = 0; i < s.size; i += kChunkWords) {
      uint32_t n = std::min(kChunkWords, s.size - i);
      sectionWords(image, coff, s, i, n, words);
      // The flag goes last: once it is set the DSP program may take the chunk, so the words, their
      // target and their count must already be there.
      brenkWriteBuf(kBounceBuf, words, static_cast<int>(n));
      brenkSetAddrExtMem(static_cast<uint16_t>(s.physAddr + i));
      brenkSetSizeInWords(static_cast<uint16_t>(n));
      brenkSetLoadDoneFlag();
      // The flag is not read back: the DSP program must take the chunk within this.
      busyWait();
    }
  }
}

}  // namespace

int brenkLoadCoffSections(int pass) {
  // A pass that fails leaves no entry point behind from an earlier image.
  G_uEntryPoint = 0;
  int fd = openImage(kWorkImage);
  if (fd < 0) {
    std::printf("brenvik: Error opening %s\n", kWorkImage);
    // Only a failure to open leads to the fallback; a first image that opens but cannot be
    // inflated or parsed ends the pass.
    fd = openImage(kFallbackImage);
    if (fd < 0) {
      std::printf("brenvik: Error opening %s\n", kFallbackImage);
      return -1;
    }
  }
  File file(fd);
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) {
    std::printf("brenvik: Error reading file status\n");
    return -1;
  }
  intmax_t size = st.st_size;
  std::unique_ptr<uint8_t[]> bytes;
  // A size outside 0 to INT32_MAX is not allocated and is reported like a failed allocation. An
  // empty file gets one byte, so the pointer is not null and inflate refuses it for its length.
  if (size >= 0 && size <= INT32_MAX) bytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!bytes) {
    std::printf("brenvik: Error allocating %jd bytes\n", size);
    return -1;
  }
  intmax_t got = readAll(file.fd(), bytes.get(), size);
  if (got != size) {
    std::printf("brenvik: File size = %jd bytes, Bytes read = %jd bytes\n", size, got);
    return -1;
  }
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageBufSize]);
  if (!image) return -1;
  uint32_t length = 0;
  if (inflate(bytes.get(), image.get(), static_cast<uint32_t>(size), kImageBufSize, &length) != 0) {
    std::printf("brenvik: Error inflating dsp code\n");
    return -1;
  }
  file.close();
  bytes.reset();

  CoffImage coff;
  if (parseCoff(image.get(), length, &coff) != 0) {
    std::printf("DSP Loader: Invalid COFF2 format\n");
    return -1;
  }
  // An entry point beyond the DSP's 16-bit addresses is no entry point, never another.
  G_uEntryPoint = coff.entry <= kAddressEnd ? static_cast<uint16_t>(coff.entry) : 0;
  if (pass == 0)
    loadInternal(image.get(), coff);
  else
    loadExternal(image.get(), coff);
  return 0;
}

int brenkStartExecution() {
  if (G_uEntryPoint == 0) {
    std::printf("brenk: Invalid Entry Point\n");
    return -1;
  }
  brenkWriteBuf(kEntryWord, &G_uEntryPoint, 1);
  return 0;
}

int brenkSetAddrExtMem(uint16_t address) {
  hpiWriteWord(uAddrExtMem, address);
  return 0;
}

int brenkSetSizeInWords(uint16_t words) {
  hpiWriteWord(uAddrSizeInWords, words);
  return 0;
}

int brenkSetLoadDoneFlag() {
  hpiWriteWord(uAddrLoadDone, 1);
  return 0;
}

int brenkSetXferEndFlag() {
  hpiWriteWord(uAddrXferEnd, 1);
  return 0;
}

int brenvik() {
  G_uEntryPoint = 0;
  std::printf("brenvik: Loading internal mem\n");
  if (brenkLoadCoffSections(0) != 0) return -1;
  std::printf("brenvik: Starting dsp execution\n");
  if (brenkStartExecution() != 0) return -1;
  // The program just started has this one delay to put its base at kMailboxBase before it is read.
  busyWait();

  // The first read through the data register only primes it.
  Bus& b = bus();
  b.write16(kHpia, kMailboxBase);
  b.read16(kHpid);
  uint16_t base = b.read16(kHpid);
  // The mailbox words lie in internal memory, the only memory the host port reaches:
  // a base that puts them elsewhere is not one the DSP program published.
  if (base > kInternalEnd - 9) {
    std::printf("brenvik: Invalid mailbox base %x\n", base);
    return -1;
  }
  // These must be set before pass 1, which announces each chunk through them: a base of 0x3F00
  // would put them at 0x3F06 to 0x3F09.
  uAddrExtMem = static_cast<uint16_t>(base + 6);
  uAddrSizeInWords = static_cast<uint16_t>(base + 7);
  uAddrLoadDone = static_cast<uint16_t>(base + 8);
  uAddrXferEnd = static_cast<uint16_t>(base + 9);

  std::printf("brenvik: Loading external mem\n");
  if (brenkLoadCoffSections(1) != 0) return -1;
  // Sent only after the whole of pass 1, so a failed pass leaves the program without this signal.
  brenkSetXferEndFlag();
  return 0;
}

}  // namespace dsp
