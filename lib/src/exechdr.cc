/*
 * Decodes the big-endian header and section records at the start of an executable, and from them
 * finds its version text, its section sizes and where its text lies. Reads go through pread at
 * explicit offsets, so the descriptor's own position is neither used nor moved. Call readExecHdr
 * first for readExecSizes and findExecText, which walk as many records as its header counts;
 * readExecVersion stands alone.
 */
#include "zel/exechdr.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "plat/be.h"

namespace zel {
namespace {

constexpr size_t O_MAGIC = 0, O_NSECTIONS = 60;
constexpr size_t O_SCN_TYPE = 0, O_SCN_WORD = 4, O_SCN_SIZE = 8;

// Up to n bytes at an offset; the count (short only at the end of the file), or -1.
ssize_t readAt(int fd, uint8_t* buf, size_t n, uint64_t at) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Records are read a block at a time; a block never holds part of one.
constexpr size_t kScnBlock = 64;

// Calls fn(record) for the records up to the count or the end of the file, until fn
// returns false. Ok, or Error when a read fails.
template <typename Fn>
ExecRead eachScn(int fd, const t_execHdr& hdr, Fn fn) {
  uint8_t buf[kScnBlock * kExecScnSize];
  uint64_t left = hdr.nsections;
  uint64_t at = kExecHdrSize;
  while (left > 0) {
    // With 100 records the first pass asks for 64 and the second for 36. A count larger than the
    // file can hold does no harm, since a short block ends the walk.
    size_t want = (left < kScnBlock ? static_cast<size_t>(left) : kScnBlock) * kExecScnSize;
    ssize_t got = readAt(fd, buf, want, at);
    if (got < 0) return ExecRead::Error;
    size_t whole = static_cast<size_t>(got) / kExecScnSize;
    for (size_t i = 0; i < whole; ++i)
      if (!fn(decodeExecScn(buf + i * kExecScnSize))) return ExecRead::Ok;
    if (static_cast<size_t>(got) < want) return ExecRead::Ok;
    left -= whole;
    at += want;
  }
  return ExecRead::Ok;
}

}  // namespace

// A newline ends the text but is kept in it. The length stops at kExecVersionMax, which leaves the
// last byte of out for the terminator.
void execVersionText(char out[kExecVersionMax + 1], const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && len < kExecVersionMax && p[len] != 0) {
    out[len] = static_cast<char>(p[len]);
    if (p[len++] == '\n') break;
  }
  out[len] = '\0';
}

t_execHdr decodeExecHdr(const uint8_t* in) {
  t_execHdr h;
  h.magic = plat::getBe32(in + O_MAGIC);
  execVersionText(h.version, in + kExecVersionOff, O_NSECTIONS - kExecVersionOff);
  h.nsections = plat::getBe32(in + O_NSECTIONS);
  return h;
}

t_execScn decodeExecScn(const uint8_t* in) {
  return {plat::getBe32(in + O_SCN_TYPE), plat::getBe32(in + O_SCN_WORD),
          plat::getBe32(in + O_SCN_SIZE)};
}

ExecRead readExecHdr(int fd, t_execHdr* out) {
  uint8_t buf[kExecHdrSize];
  ssize_t got = readAt(fd, buf, sizeof buf, 0);
  if (got < 0) return ExecRead::Error;
  if (static_cast<size_t>(got) < sizeof buf) return ExecRead::NotExec;
  *out = decodeExecHdr(buf);
  return out->magic == EXEC_MAGIC ? ExecRead::Ok : ExecRead::NotExec;
}

ExecRead readExecVersion(int fd, char out[kExecVersionMax + 1]) {
  uint8_t buf[kExecVersionOff + kExecVersionMax];
  ssize_t got = readAt(fd, buf, sizeof buf, 0);
  if (got < 0) return ExecRead::Error;
  // Unlike readExecHdr, this accepts a file that ends inside the header, as long as the bytes
  // before the version text are there.
  if (static_cast<size_t>(got) < kExecVersionOff || plat::getBe32(buf) != EXEC_MAGIC)
    return ExecRead::NotExec;
  execVersionText(out, buf + kExecVersionOff, static_cast<size_t>(got) - kExecVersionOff);
  return ExecRead::Ok;
}

ExecRead readExecSizes(int fd, const t_execHdr& hdr, ExecSizes* out) {
  ExecSizes sum;
  ExecRead r = eachScn(fd, hdr, [&](const t_execScn& s) {
    if (s.type == SCN_TEXT) sum.text += s.size;
    else if (s.type == SCN_DATA) sum.data += s.size;
    else if (s.type == SCN_BSS) sum.bss += s.size;
    return true;
  });
  // After a read error the partial sums are dropped and *out stays as it was.
  if (r == ExecRead::Ok) *out = sum;
  return r;
}

ExecRead findExecText(int fd, const t_execHdr& hdr, ExecText* out) {
  if (hdr.nsections == 0) return ExecRead::NotExec;
  bool found = false;
  ExecRead r = eachScn(fd, hdr, [&](const t_execScn& s) {
    if (s.type == SCN_TEXT) {
      out->size = s.size;
      // The text starts behind the whole record table, so the offset counts all nsections records,
      // wherever the text record stands among them.
      out->offset = kExecHdrSize + uint64_t{kExecScnSize} * hdr.nsections;
      found = true;
      return false;
    }
    // A type above SCN_BSS ends the walk, so a text record behind it is not found and the result
    // is NotExec.
    return s.type <= SCN_BSS;
  });
  if (r != ExecRead::Ok) return r;
  return found ? ExecRead::Ok : ExecRead::NotExec;
}

}  // namespace zel
