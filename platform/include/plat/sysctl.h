// The kernel's sysctl, served from files under the phone root: one file per name,
// holding the bytes the phone kernel would copy out. Writes are appended to a record
// file; a marker file makes a name fail.
//
// Files (under host/sysctl/ in the root), the name's numbers in decimal joined by ".":
//   4.52           value read back
//   4.52.fail      marker: calls on the name fail, errno = the number in the file (EIO if none)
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
