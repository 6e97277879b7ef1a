// The phone's account databases. The phone's C library looks users and groups up in
// the phone's own "/etc/passwd" and "/etc/group", so these read the root's files and
// never the host's.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plat {

// One "/etc/passwd" line: name:password:uid:gid:comment:home:shell.
struct Passwd {
  std::string name, passwd;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string gecos, dir, shell;
};

// One "/etc/group" line: name:password:gid:member,member...
struct Group {
  std::string name, passwd;
  gid_t gid = 0;
  std::vector<std::string> members;
};

// The first well-formed entry of that name, as getpwnam and getgrnam find it; nothing
// for an empty name, a missing file or a missing entry. Malformed lines are passed over.
std::optional<Passwd> getpwnam(std::string_view name);
std::optional<Group> getgrnam(std::string_view name);
// The first well-formed entry with that id, as getpwuid and getgrgid find it.
std::optional<Passwd> getpwuid(uid_t uid);
std::optional<Group> getgrgid(gid_t gid);

// The group-list builder: with room for `room` ids, the base group first and again
// second (the first place is the effective group, which a set-group-id program
// overwrites), then the id of every group that lists the user by name and is not
// in the list yet, while there is room. False when a group did not fit.
bool getgrouplist(std::string_view name, gid_t basegid, size_t room, std::vector<gid_t>& out);
// The room the phone's programs give it: the primary group, twice, and nothing more.
constexpr size_t kGroupListRoom = 2;

}  // namespace plat
