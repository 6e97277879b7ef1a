/*
 * Looks up users and groups in the colon-separated files /etc/passwd and /etc/group. Nothing is
 * cached: a lookup reads its file from the top, and scan hands the lines with the right field
 * count to a callback whose true ends the reading. The first matching entry therefore wins, and a
 * malformed line is passed over without ending the search.
 */
#include "plat/accounts.h"

#include <algorithm>
#include <cstdio>

#include "plat/lines.h"
#include "plat/root.h"

namespace plat {
namespace {

constexpr size_t kLineMax = 1024;

// Splits at every ":" (empty fields kept); false unless there are exactly `want` fields.
bool fields(std::string_view line, std::string_view* out, size_t want) {
  size_t n = 0;
  for (;;) {
    size_t colon = line.find(':');
    // Tested before the store, so a surplus field is refused before it could be written past the
    // end of out: with want 4, "a:b:c:1:x" fails at its fifth field.
    if (n == want) return false;
    out[n++] = line.substr(0, colon);
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  return n == want;
}

// A decimal id that fits 32 bits, nothing else.
bool id(std::string_view text, unsigned& out) {
  // Ten digits hold 4294967295 and cannot overflow the 64-bit sum; "4294967296" passes here and
  // falls to the range test below.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<unsigned>(v);
  return true;
}

// Calls match(fields) for each line of the file with `want` fields until it returns true.
template <size_t want, typename Match>
bool scan(const char* phonePath, Match match) {
  FILE* f = std::fopen(plat::path(phonePath).c_str(), "re");
  if (f == nullptr) return false;
  std::string line;
  bool found = false;
  for (;;) {
    Line r = readLine(f, line, kLineMax);
    if (r == Line::End) break;
    // These views point into line, which the next read overwrites, so match must copy what it
    // wants to keep.
    std::string_view fv[want];
    if (r == Line::Ok && fields(line, fv, want) && match(fv)) {
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

// The names of a member list "a,b,c" (empty names are none).
std::vector<std::string> members(std::string_view m) {
  std::vector<std::string> out;
  while (!m.empty()) {
    size_t comma = m.find(',');
    if (comma != 0) out.emplace_back(m.substr(0, comma));
    if (comma == std::string_view::npos) break;
    m.remove_prefix(comma + 1);
  }
  return out;
}

// The first entry that `wanted` accepts (by name or by id).
template <typename Wanted>
std::optional<Passwd> findPasswd(Wanted wanted) {
  Passwd pw;
  bool found = scan<7>("/etc/passwd", [&](const std::string_view* f) {
    unsigned uid, gid;
    // Both ids must parse before wanted is asked, so an entry with a bad uid or gid is not found
    // by name either.
    if (!id(f[2], uid) || !id(f[3], gid) || !wanted(f[0], uid)) return false;
    pw = Passwd{std::string(f[0]), std::string(f[1]), uid, gid,
                std::string(f[4]), std::string(f[5]), std::string(f[6])};
    return true;
  });
  if (!found) return std::nullopt;
  return pw;
}

template <typename Wanted>
std::optional<Group> findGroup(Wanted wanted) {
  Group gr;
  bool found = scan<4>("/etc/group", [&](const std::string_view* f) {
    unsigned gid;
    if (!id(f[2], gid) || !wanted(f[0], gid)) return false;
    gr = Group{std::string(f[0]), std::string(f[1]), gid, members(f[3])};
    return true;
  });
  if (!found) return std::nullopt;
  return gr;
}

}  // namespace

std::optional<Passwd> getpwnam(std::string_view name) {
  // Without this an entry whose name field is empty would match an empty name.
  if (name.empty()) return std::nullopt;
  return findPasswd([&](std::string_view n, unsigned) { return n == name; });
}

std::optional<Passwd> getpwuid(uid_t uid) {
  return findPasswd([&](std::string_view, unsigned u) { return u == uid; });
}

std::optional<Group> getgrnam(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return findGroup([&](std::string_view n, unsigned) { return n == name; });
}

std::optional<Group> getgrgid(gid_t gid) {
  return findGroup([&](std::string_view, unsigned g) { return g == gid; });
}

// Fills out with basegid, then the groups listing name as a member, at most room ids in all; false
// when they did not all fit. With basegid 100, room 4 and memberships 5 and 100, out becomes 100,
// 100, 5.
bool getgrouplist(std::string_view name, gid_t basegid, size_t room, std::vector<gid_t>& out) {
  out.clear();
  if (room == 0) return false;
  out.push_back(basegid);
  if (room > 1) out.push_back(basegid);
  bool complete = true;
  scan<4>("/etc/group", [&](const std::string_view* f) {
    unsigned gid;
    if (!id(f[2], gid)) return false;
    std::vector<std::string> names = members(f[3]);
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
    // Comes before the room test, so a group already listed does not make a full list count as
    // incomplete.
    if (std::find(out.begin(), out.end(), gid) != out.end()) return false;
    if (out.size() >= room) {
      complete = false;
      return true;  // full: stop here
    }
    out.push_back(gid);
    return false;
  });
  return complete;
}

}  // namespace plat
