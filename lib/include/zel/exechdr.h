// The executable image header of the ZEL program format: a 64-byte big-endian header
// `t_execHdr` {magic 0xDEADBEEF, version text, section count}, then `nsections` 12-byte
// section records `t_execScn` {type, an unused word, size}, then the section contents;
// the text section's contents start right after the record table.
//
// One reader for every program that looks into an image: the shell's size and ver
// builtins and the core viewer's search for the text. The file readers take an open
// descriptor and use positioned reads only, so they work whatever the file position
// (a FILE*'s descriptor included) and never leave it moved.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel {

constexpr uint32_t EXEC_MAGIC = 0xDEADBEEF;
constexpr size_t kExecHdrSize = 64;
constexpr size_t kExecScnSize = 12;
constexpr size_t kExecVersionOff = 4;
constexpr size_t kExecVersionMax = 47;  // characters a reader takes of the version text

// Section types; other values are not defined.
constexpr uint32_t SCN_TEXT = 1;
constexpr uint32_t SCN_DATA = 2;
constexpr uint32_t SCN_BSS = 3;

struct t_execHdr {
  uint32_t magic;
  // The version text as `ver` shows it: at most 47 characters from offset 4, ending at
  // a NUL or just after a newline (which is kept), always terminated here.
  char version[kExecVersionMax + 1];
  uint32_t nsections;
};

struct t_execScn {
  uint32_t type;
  uint32_t word;  // no reader uses it
  uint32_t size;
};

// Codecs over the record bytes: 64 bytes of header, 12 of a section record.
t_execHdr decodeExecHdr(const uint8_t* in);
t_execScn decodeExecScn(const uint8_t* in);
// The version text of the n bytes that follow the magic (the `version` rule above).
void execVersionText(char out[kExecVersionMax + 1], const uint8_t* p, size_t n);

enum class ExecRead {
  Ok,
  NotExec,  // the magic is not 0xDEADBEEF, or the file is too short to hold what is read
  Error,    // the file could not be read (errno set)
};

// The 64-byte header.
ExecRead readExecHdr(int fd, t_execHdr* out);

// What `ver` reads: the magic, then the version text from offset 4, which may be cut
// short by the end of the file (a file of only the magic has an empty text).
ExecRead readExecVersion(int fd, char out[kExecVersionMax + 1]);

// The section sizes summed by type, as `size` shows them: records are read up to
// nsections or the end of the file, whichever comes first; types other than 1 to 3 are
// passed over. Totals wrap as the phone's 32-bit sums do.
struct ExecSizes {
  uint32_t text = 0;
  uint32_t data = 0;
  uint32_t bss = 0;
};
ExecRead readExecSizes(int fd, const t_execHdr& hdr, ExecSizes* out);

// Where the text lies, as the core viewer finds it: the first record of type 1 gives its
// size, its contents start at 64 + 12 * nsections. NotExec when nsections is 0, when a
// record of type above 3 comes before it, or when the records end (in the count or in
// the file) without one.
struct ExecText {
  uint64_t offset = 0;
  uint32_t size = 0;
};
ExecRead findExecText(int fd, const t_execHdr& hdr, ExecText* out);

}  // namespace zel
