// The kernel's sysctl, served from files under the phone root: one file per name,
// holding the bytes the phone kernel would copy out. Writes are appended to a record
// file; a marker file makes a name fail.
//
// Files (under host/sysctl/ in the root), the name's numbers in decimal joined by ".":
//   4.52           value read back
//   4.52.fail      marker: calls on the name fail, errno = the number in the file (EIO if none)
//   4.54.paged     a value longer than one buffer, read in pages: a name that has no file
//                  of its own and whose last number is an offset, {4,54,off}, copies what
//                  fits of the bytes from off on (none past the end) and sets the length
//                  to the whole value's size, as the phone kernel serves its text
//   writes.log     one line per write: "<name> <length> <hex bytes>"
#pragma once
#include <cstddef>
#include <string>

namespace plat {

int sysctl(const int* name, unsigned namelen, void* oldp, size_t* oldlenp, const void* newp,
           size_t newlen);

// The file name the name maps to ("4.52").
std::string sysctlName(const int* name, unsigned namelen);

}  // namespace plat
