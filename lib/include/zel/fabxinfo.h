// The manufacturing record "/zel/fabxinfo": one 2,356-byte big-endian record holding
// the MAC address, model, serial number, hardware version, feature bits, default load,
// power figures and two authentication-key areas.
//
// fabx is its only writer; the debug shell reads it for "show inventory" through
// loadFabxInfo and the bounded text accessors, so a damaged or short file can never
// make a reader run past a field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace zel {

constexpr size_t kFabxInfoSize = 2356;
constexpr const char* kFabxInfoPath = "/zel/fabxinfo";
constexpr size_t kFabxKeySize = 1024;
constexpr size_t kFabxModelSize = 20;
constexpr size_t kFabxLoadSize = 40;
constexpr size_t kFabxSerialSize = 21;

// The record as fabx edits it. Texts are raw field bytes (NUL-terminated only when
// shorter than the field); the reserved areas are kept so a record read and written
// back unchanged is byte-identical.
struct t_fabxInfo {
  uint16_t valid = 0;
  uint8_t reserved_02[6] = {};
  uint16_t hw_ver_hi = 0;
  uint16_t hw_ver_low = 0;
  uint8_t mac[6] = {};
  char model[kFabxModelSize] = {};
  uint16_t feature_bits = 0;
  uint8_t reserved_28[2] = {};
  char default_load[kFabxLoadSize] = {};
  char serial_number[kFabxSerialSize] = {};
  uint8_t version_id = 0;
  uint8_t reserved_68[52] = {};
  int32_t pwr_high = 0;
  int32_t pwr_low = 0;
  int32_t pwr_negotiate = 0;
  int32_t flash_width = 0;
  int32_t plat_key_len = 0;
  int32_t comm_key_len = 0;
  uint8_t reserved_b4[128] = {};
  uint8_t plat_key[kFabxKeySize] = {};
  uint8_t comm_key[kFabxKeySize] = {};
};

// Decodes n bytes of a record; the bytes a short record lacks read as zero.
void decodeFabxInfo(t_fabxInfo* rec, const uint8_t* bytes, size_t n);
void encodeFabxInfo(const t_fabxInfo& rec, uint8_t out[kFabxInfoSize]);

// The texts, cut at their NUL or at the end of their field.
std::string fabxModel(const t_fabxInfo& rec);
std::string fabxSerial(const t_fabxInfo& rec);
std::string fabxDefaultLoad(const t_fabxInfo& rec);

// Reads the record file without ending the process: the bytes read (0 to 2,356; the
// rest of *rec is zero), or -1 with errno when it cannot be opened or read. Readers
// that need whole fields refuse a count below what they use.
ssize_t loadFabxInfo(t_fabxInfo* rec);

// fabx's reading: a new record filled from the file. Ends the process with 5 when
// there is no memory and with 6 when the file cannot be opened or read; a short file
// only warns (the missing bytes are zero).
std::unique_ptr<t_fabxInfo> readFabxInfo();

// Writes the record over the file: 0 written, 1 not. Only root or a child of the init
// process may write. The old bytes are put back when a write or its flush fails after
// the file was touched, so a run that reports failure leaves the record as it was;
// signals are held over the whole rewrite and served after it, so none can stop it
// between the erase and the new bytes.
int writeFabxInfo(const t_fabxInfo& rec);

// Reads the file afresh and prints the readback; withKeys adds the two key dumps.
void printFabxInfo(bool withKeys);
// The readback of a record in hand.
void printFabxRecord(const t_fabxInfo& rec, bool withKeys);

char hexDigit(unsigned v);
// Two upper-case hex digits per byte, then one blank; returns 2n + 1.
int hexBytes(char* out, const uint8_t* bytes, int n);
// 2k blanks; returns 2k.
int hexPad(char* out, int k);

constexpr unsigned HEXDUMP_GROUP = 0x000F;
constexpr unsigned HEXDUMP_OFFSET = 0x1000;
constexpr unsigned HEXDUMP_CHARS = 0x2000;
// Prints 16 bytes a line, tab-indented: optional offset column, the bytes in groups of
// (flags & 0xF), optional character column.
void hexDump(const uint8_t* bytes, int length, uint32_t offset, unsigned flags);

// The storage calls of writeFabxInfo. Tests swap them for ones that fail as a flash
// chip does when its cells must be erased before they can be written again.
struct FabxStorage {
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t at);
  int (*fsync)(int fd);
};
// Installs storage calls; nullptr restores the system's own.
void setFabxStorage(const FabxStorage* storage);

}  // namespace zel
