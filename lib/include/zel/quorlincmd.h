// The TFTP client daemon's request and reply record t_quorlinCmd: 548 bytes,
// big-endian words, NUL-terminated texts within their fields. The daemon, the request
// sender of the stand-ins and the fuzz target share this one codec.
//
//   +0 cmd  +4 block  +8 status  +12 serverIndex  +16 secure
//   +20 server (16)  +36 srcFile (255)  +291 dstFile (255)  +546 padding (2)
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr char QUORLIN_SOCK[] = "/usr/tmp/quorlinSock";

constexpr size_t kQuorlinCmdSize = 548;
constexpr size_t kQuorServerSize = 16;
constexpr size_t kQuorFileSize = 255;

constexpr uint32_t TC_REQUEST = 1;
constexpr uint32_t TC_SERVER = 2;

struct t_quorlinCmd {
  uint32_t cmd;
  uint32_t block;
  uint32_t status;
  uint32_t serverIndex;
  uint32_t secure;
  // One byte more than the field, so every text comes back terminated; a text of the
  // field's full width had no terminator on the wire (see quorTextFits).
  char server[kQuorServerSize + 1];
  char srcFile[kQuorFileSize + 1];
  char dstFile[kQuorFileSize + 1];
};

// The record from a buffer of kQuorlinCmdSize bytes in which whatever did not arrive
// is zero.
t_quorlinCmd decodeQuorlinCmd(const uint8_t* in);

// The record's kQuorlinCmdSize bytes; the texts NUL-filled after their end (a text of
// a field's full width, as a sender may send it, goes back unterminated as it came).
void encodeQuorlinCmd(uint8_t* out, const t_quorlinCmd& c);

// True when a decoded text had its terminator within the field.
bool quorTextFits(const char* text, size_t width);

// Appends a suffix (".sgn", ".enc.sgn") to a decoded srcFile when the field has room
// for the longer name with its terminator; false, srcFile unchanged, when the name
// would have to be cut.
bool quorAppendSuffix(char* srcFile, const char* suffix);

}  // namespace zel
