/*
 * Reads, rewrites and prints the fabx record, a fixed-size big-endian block kept in one file.
 * decodeFabxInfo and encodeFabxInfo translate between the file's bytes and t_fabxInfo, and the
 * load, write and print functions build on them. A rewrite happens in place, so writeFabxInfo
 * first keeps the old bytes in memory and puts them back through restoreRecord when a later step
 * fails. Its writes and flushes go through the shared g_storage table, which setFabxStorage can
 * replace; reads, truncation and close call the system directly.
 */
#include "zel/fabxinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/be.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"

namespace zel {
namespace {

// Where each field lies in the file.
constexpr size_t O_VALID = 0x000, O_RES02 = 0x002, O_HW_HI = 0x008, O_HW_LOW = 0x00A,
                 O_MAC = 0x00C, O_MODEL = 0x012, O_FEATURE = 0x026, O_RES28 = 0x028,
                 O_LOAD = 0x02A, O_SERIAL = 0x052, O_VERSION = 0x067, O_RES68 = 0x068,
                 O_PWR_HIGH = 0x09C, O_PWR_LOW = 0x0A0, O_PWR_NEG = 0x0A4, O_FLASH = 0x0A8,
                 O_PLAT_LEN = 0x0AC, O_COMM_LEN = 0x0B0, O_RESB4 = 0x0B4, O_PLAT_KEY = 0x134,
                 O_COMM_KEY = 0x534;
// Ties the offset table to the record size: the last field has to end exactly where the record
// ends.
static_assert(O_COMM_KEY + kFabxKeySize == kFabxInfoSize);

// The length comes from the destination array, so a field is copied at its full width and gets no
// terminator. N counts elements, which is the byte count only for one-byte element types.
template <size_t N, typename T>
void getBytes(T (&dst)[N], const uint8_t* src) {
  std::memcpy(dst, src, N);
}
template <size_t N, typename T>
void putBytes(uint8_t* dst, const T (&src)[N]) {
  std::memcpy(dst, src, N);
}

ssize_t sysPwrite(int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); }
int sysFsync(int fd) { return ::fsync(fd); }
const FabxStorage kSystemStorage = {sysPwrite, sysFsync};
const FabxStorage* g_storage = &kSystemStorage;

// Reads up to n bytes from the start of an open file; the count, or -1 with errno.
ssize_t readUpTo(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

ssize_t writeAt0(int fd, const uint8_t* buf, size_t n) {
  ssize_t w;
  do {
    // Cleared so that a short write, which sets no error, does not show a stale errno in the
    // caller's message.
    errno = 0;
    // One write of the whole record, not a loop: a short count goes back to the caller, which
    // treats it as a failure. After an interruption the write starts again at offset 0.
    w = g_storage->pwrite(fd, buf, n, 0);
  } while (w < 0 && errno == EINTR);
  return w;
}

void banner() { std::printf("fabx:%s\n", std::string(52, '*').c_str()); }

// A key's dump: the length the record claims, never more than the area holds.
void printKey(const char* heading, const uint8_t* key, int32_t len) {
  std::printf("\n\t%s\n", heading);
  if (len > 0) {
    // The length comes from the file and may be anything: zero or below prints as not installed,
    // and one above the key area is cut to it so the dump stays inside the array.
    int n = len > static_cast<int32_t>(kFabxKeySize) ? static_cast<int>(kFabxKeySize) : len;
    // The 8 is the group size, so a full line shows two groups of 16 hex digits and then the
    // characters, with no offset column.
    hexDump(key, n, 0, 8 | HEXDUMP_CHARS);
  } else {
    std::printf("\tNot installed\n");
  }
}

// A text may fill its field with no NUL, so the scan is bounded by the width.
std::string fieldText(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace

void decodeFabxInfo(t_fabxInfo* rec, const uint8_t* bytes, size_t n) {
  // Starting from zeros makes the fields a short input does not reach decode as 0 or empty text;
  // bytes past the record size are ignored.
  uint8_t b[kFabxInfoSize] = {};
  std::memcpy(b, bytes, n < kFabxInfoSize ? n : kFabxInfoSize);
  rec->valid = plat::getBe16(b + O_VALID);
  getBytes(rec->reserved_02, b + O_RES02);
  rec->hw_ver_hi = plat::getBe16(b + O_HW_HI);
  rec->hw_ver_low = plat::getBe16(b + O_HW_LOW);
  getBytes(rec->mac, b + O_MAC);
  getBytes(rec->model, b + O_MODEL);
  rec->feature_bits = plat::getBe16(b + O_FEATURE);
  getBytes(rec->reserved_28, b + O_RES28);
  getBytes(rec->default_load, b + O_LOAD);
  getBytes(rec->serial_number, b + O_SERIAL);
  rec->version_id = b[O_VERSION];
  getBytes(rec->reserved_68, b + O_RES68);
  rec->pwr_high = plat::getBe32s(b + O_PWR_HIGH);
  rec->pwr_low = plat::getBe32s(b + O_PWR_LOW);
  rec->pwr_negotiate = plat::getBe32s(b + O_PWR_NEG);
  rec->flash_width = plat::getBe32s(b + O_FLASH);
  rec->plat_key_len = plat::getBe32s(b + O_PLAT_LEN);
  rec->comm_key_len = plat::getBe32s(b + O_COMM_LEN);
  getBytes(rec->reserved_b4, b + O_RESB4);
  getBytes(rec->plat_key, b + O_PLAT_KEY);
  getBytes(rec->comm_key, b + O_COMM_KEY);
}

// The reserved areas are written back as they were read, so a read, change and write cycle keeps
// their content. Signed words keep their bit pattern through the cast: -1 is stored as FF FF FF
// FF.
void encodeFabxInfo(const t_fabxInfo& rec, uint8_t out[kFabxInfoSize]) {
  plat::putBe16(out + O_VALID, rec.valid);
  putBytes(out + O_RES02, rec.reserved_02);
  plat::putBe16(out + O_HW_HI, rec.hw_ver_hi);
  plat::putBe16(out + O_HW_LOW, rec.hw_ver_low);
  putBytes(out + O_MAC, rec.mac);
  putBytes(out + O_MODEL, rec.model);
  plat::putBe16(out + O_FEATURE, rec.feature_bits);
  putBytes(out + O_RES28, rec.reserved_28);
  putBytes(out + O_LOAD, rec.default_load);
  putBytes(out + O_SERIAL, rec.serial_number);
  out[O_VERSION] = rec.version_id;
  putBytes(out + O_RES68, rec.reserved_68);
  plat::putBe32(out + O_PWR_HIGH, static_cast<uint32_t>(rec.pwr_high));
  plat::putBe32(out + O_PWR_LOW, static_cast<uint32_t>(rec.pwr_low));
  plat::putBe32(out + O_PWR_NEG, static_cast<uint32_t>(rec.pwr_negotiate));
  plat::putBe32(out + O_FLASH, static_cast<uint32_t>(rec.flash_width));
  plat::putBe32(out + O_PLAT_LEN, static_cast<uint32_t>(rec.plat_key_len));
  plat::putBe32(out + O_COMM_LEN, static_cast<uint32_t>(rec.comm_key_len));
  putBytes(out + O_RESB4, rec.reserved_b4);
  putBytes(out + O_PLAT_KEY, rec.plat_key);
  putBytes(out + O_COMM_KEY, rec.comm_key);
}

std::string fabxModel(const t_fabxInfo& rec) { return fieldText(rec.model, kFabxModelSize); }
std::string fabxSerial(const t_fabxInfo& rec) {
  return fieldText(rec.serial_number, kFabxSerialSize);
}
std::string fabxDefaultLoad(const t_fabxInfo& rec) {
  return fieldText(rec.default_load, kFabxLoadSize);
}

ssize_t loadFabxInfo(t_fabxInfo* rec) {
  int fd = ::open(plat::path(kFabxInfoPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t b[kFabxInfoSize];
  ssize_t got = readUpTo(fd, b, sizeof b);
  // Kept because close may change errno before the caller sees why the read failed.
  int saved = errno;
  ::close(fd);
  if (got < 0) {
    errno = saved;
    return -1;
  }
  // A short file still counts as loaded; the returned count is how the caller can tell.
  decodeFabxInfo(rec, b, static_cast<size_t>(got));
  return got;
}

// Returns a record or ends the process, with status 5 or 6, so callers need no null check.
std::unique_ptr<t_fabxInfo> readFabxInfo() {
  std::unique_ptr<t_fabxInfo> rec(new (std::nothrow) t_fabxInfo);
  if (!rec) {
    std::printf("fabx: malloc error - exiting\n");
    std::exit(5);
  }
  // An unreadable file ends the run like a missing one: going on with an empty record
  // would let the next write replace the real one with zeros.
  ssize_t got = loadFabxInfo(rec.get());
  if (got < 0) {
    std::printf("fabx: could not open fabx information\n");
    std::exit(6);
  }
  // Only a file shorter than the record gets this warning, since loadFabxInfo reads no further
  // than the record size.
  if (static_cast<size_t>(got) != kFabxInfoSize) std::printf("fabx: warning fabx size mismatch\n");
  return rec;
}

namespace {

// Puts the old record back over a rewrite that failed, at its old length (a longer
// file keeps its tail unless the erase step dropped it), and flushes it.
bool restoreRecord(int fd, const uint8_t* old, ssize_t oldLen, const struct stat& was) {
  if (writeAt0(fd, old, static_cast<size_t>(oldLen)) != oldLen) return false;
  struct stat now;
  // If the old file held 100 bytes and the failed rewrite made it longer, it is cut back to 100.
  // Only regular files are truncated here.
  if (::fstat(fd, &now) == 0 && now.st_size > was.st_size && S_ISREG(was.st_mode) &&
      ::ftruncate(fd, was.st_size) != 0)
    return false;
  return g_storage->fsync(fd) == 0;
}

}  // namespace

int writeFabxInfo(const t_fabxInfo& rec) {
  // Refused only when both tests fail: a direct child of process 1 may write without being root.
  if (plat::getppid() != 1 && plat::geteuid() != 0) {
    std::printf("fabx: Must be root to write Fabx Block\n");
    return 1;
  }
  std::string file = plat::path(kFabxInfoPath);
  // Opened without O_CREAT or O_TRUNC: the file must already exist, and its old content stays
  // until the first write.
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("fabx: could not open fabx file for write access\n");
    return 1;
  }
  // The old record, to put back should the new one not get written whole.
  uint8_t old[kFabxInfoSize];
  ssize_t oldLen = -1;
  // The descriptor above is write-only, so the backup needs one of its own.
  int rfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd >= 0) {
    oldLen = readUpTo(rfd, old, sizeof old);
    ::close(rfd);
  }
  struct stat st;
  // Without the old bytes and the old size there is nothing to restore from, so the function gives
  // up before changing the file.
  if (oldLen < 0 || ::fstat(fd, &st) != 0) {
    std::printf("fabx: could not open fabx information\n");
    ::close(fd);
    return 1;
  }

  uint8_t bytes[kFabxInfoSize];
  encodeFabxInfo(rec, bytes);
  int result = 0;
  // Set once the file may differ from the old record. A failure that changed nothing then skips
  // the restore and its extra write.
  bool touched = false;
  // Constructed before the first write and destroyed on return, so it spans the write, the flush,
  // any restore and the close.
  plat::SignalHold hold;
  ssize_t w = writeAt0(fd, bytes, sizeof bytes);
  if (w == static_cast<ssize_t>(sizeof bytes)) {
    touched = true;
  } else if (w < 0) {
    // Saved before the banners, whose output calls may change errno.
    int why = errno;
    banner();
    banner();
    std::printf("fabx:flash write requires erase [0->1] (errno=%d)\nfabx:FLASH WRITE ERRORS ARE EXPECTED\n",
                why);
    banner();
    banner();
    // A failed truncation is not fatal, and the write is tried again either way. A successful one
    // has already dropped the old content, so it counts as touched even if the retry writes
    // nothing.
    if (::ftruncate(fd, 0) == 0) touched = true;
    w = writeAt0(fd, bytes, sizeof bytes);
    if (w > 0) touched = true;
    if (w != static_cast<ssize_t>(sizeof bytes)) {
      why = errno;
      std::printf("fabx: Unable to write fabx file (errno=%d)(writelen=%d)\n", why, static_cast<int>(w));
      result = 1;
    }
  } else {
    // A short first write is not retried; it goes straight to the restore. A count of 0 changed
    // nothing.
    if (w > 0) touched = true;
    std::printf("fabx: write did not write the proper size\n");
    result = 1;
  }
  // A full write counts as success only after the flush; when that fails the old record is put
  // back as for a failed write.
  if (result == 0 && g_storage->fsync(fd) != 0) {
    std::printf("fabx: could not flush fabx file (errno=%d)\n", errno);
    result = 1;
  }
  if (result != 0 && touched && !restoreRecord(fd, old, oldLen, st))
    std::printf("fabx: old fabx record could not be restored (errno=%d)\n", errno);
  // The close stands first in the condition so that it runs whatever the result is. Its failure
  // matters only if all went well before, and the restore then needs a new descriptor because the
  // old one is no longer usable.
  if (::close(fd) != 0 && result == 0) {
    std::printf("fabx: could not close fabx file (errno=%d)\n", errno);
    result = 1;
    int again = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (again < 0 || !restoreRecord(again, old, oldLen, st))
      std::printf("fabx: old fabx record could not be restored (errno=%d)\n", errno);
    if (again >= 0) ::close(again);
  }
  return result;
}

void printFabxInfo(bool withKeys) {
  std::unique_ptr<t_fabxInfo> rec = readFabxInfo();
  printFabxRecord(*rec, withKeys);
}

void printFabxRecord(const t_fabxInfo& r, bool withKeys) {
  const t_fabxInfo* rec = &r;
  // hexBytes ends its digits with a blank, which the terminator below overwrites: six bytes give
  // 12 digits, with the NUL in place of the blank.
  char mac[2 * sizeof rec->mac + 2];
  hexBytes(mac, rec->mac, static_cast<int>(sizeof rec->mac));
  mac[2 * sizeof rec->mac] = '\0';
  std::printf("fabx: Readback of manufacturing info;\n");
  std::printf("\tvalid         = %X\n", rec->valid);
  std::printf("\thw_ver_hi     = %X\n", rec->hw_ver_hi);
  std::printf("\thw_ver_low    = %X\n", rec->hw_ver_low);
  std::printf("\tmac           = %s\n", mac);
  std::printf("\tmodel         = %s\n", fabxModel(*rec).c_str());
  std::printf("\tfeature_bits  = %X\n", rec->feature_bits);
  std::printf("\tserial_number = %s\n", fabxSerial(*rec).c_str());
  std::printf("\tversion_id    = %d ", rec->version_id);
  std::fputs(rec->version_id > 99 ? "(INVALID)\n" : "\n", stdout);
  std::printf("\tdefault_load  = %-40.40s\n", fabxDefaultLoad(*rec).c_str());
  std::printf("\tpwr_high      = %d\n", rec->pwr_high);
  std::printf("\tpwr_low       = %d\n", rec->pwr_low);
  std::printf("\tpwr_negotiate = %d\n", rec->pwr_negotiate);
  // In bits, with the 32-bit wrap of the phone for a nonsense width.
  std::printf("\tflash width   = %d\n", static_cast<int32_t>(static_cast<uint32_t>(rec->flash_width) * 8u));
  std::printf("\tplat_key_len  = %d\n", rec->plat_key_len);
  std::printf("\tcomm_key_len  = %d\n", rec->comm_key_len);
  if (withKeys) {
    printKey("Platform Authentication Key", rec->plat_key, rec->plat_key_len);
    printKey("Common Authentication Key", rec->comm_key, rec->comm_key_len);
  }
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// Writes 2 * n digits and one blank, without a NUL, and returns 2 * n + 1 for the caller to
// advance by. The byte 0x4F becomes "4F".
int hexBytes(char* out, const uint8_t* bytes, int n) {
  int at = 0;
  for (int i = 0; i < n; ++i) {
    out[at++] = hexDigit(bytes[i] >> 4);
    out[at++] = hexDigit(bytes[i]);
  }
  out[at++] = ' ';
  return at;
}

int hexPad(char* out, int k) {
  std::memset(out, ' ', static_cast<size_t>(2 * k));
  return 2 * k;
}

void hexDump(const uint8_t* bytes, int length, uint32_t offset, unsigned flags) {
  int group = static_cast<int>(flags & HEXDUMP_GROUP);
  if (group == 0) group = 16;  // no group size: the line is one group
  // Tab, offset column, 16 bytes in groups of at least one byte, padding, characters.
  char line[1 + 9 + 16 * 3 + 32 + 16 + 1];
  for (int done = 0; done < length; done += 16) {
    int n = length - done < 16 ? length - done : 16;
    const uint8_t* p = bytes + done;
    int at = 0;
    line[at++] = '\t';
    if (flags & HEXDUMP_OFFSET) {
      at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%08X ", offset);
      offset += 16;
    }
    for (int i = 0; i < n; i += group) {
      if (n - i >= group) {
        at += hexBytes(line + at, p + i, group);
      } else {
        // The last, partial group. With 10 bytes in groups of 8, the first 8 are a full group, the
        // other 2 are written here, and 12 blanks stand for the 6 missing bytes.
        at += hexBytes(line + at, p + i, n - i);
        at += hexPad(line + at, 16 - n);
        break;
      }
    }
    if (flags & HEXDUMP_CHARS) {
      for (int i = 0; i < n; ++i) {
        uint8_t c = p[i];
        // A tab goes out as itself; other bytes outside 0x20 to 0x7E show as a dot.
        line[at++] = (c == 0x09 || (c >= 0x20 && c <= 0x7E)) ? static_cast<char>(c) : '.';
      }
    }
    line[at] = '\0';
    std::printf("%s\n", line);
  }
}

// The table is not copied, so it has to outlive its use here; null brings back the system calls.
void setFabxStorage(const FabxStorage* storage) { g_storage = storage ? storage : &kSystemStorage; }

}  // namespace zel
