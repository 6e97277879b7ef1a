/*
 * Prints account and process ids as numbers or names on standard output. The printers that take an
 * Account use its fields when it is set and ask for the calling process's ids when it is empty.
 * Names are looked up at the moment of printing, and an id without one is shown by number, so a
 * missing entry seldom stops a report; only lookupUser and printPasswdLine end the program for it.
 * Nothing here flushes the output: main does that once, after the report.
 */
#include "report.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/err.h"
#include "plat/num.h"
#include "plat/proc.h"

namespace id {
namespace {

// The group list: the account's, as the group-list builder makes it, or the calling
// process's real group alone.
std::vector<gid_t> groupList(const Account& pw) {
  // The list may hold a group twice; the printers that walk it skip a repeat that directly follows
  // its twin.
  std::vector<gid_t> list;
  if (pw)
    plat::getgrouplist(pw->name, pw->gid, plat::kGroupListRoom, list);
  else
    list.push_back(plat::getgid());
  return list;
}

// "(name)" after an id, when there is a name for it.
void userName(uid_t uid) {
  // Without an entry nothing is added, so user 555 shows as plain "uid=555".
  if (auto pw = plat::getpwuid(uid)) std::printf("(%s)", pw->name.c_str());
}
void groupName(gid_t gid) {
  if (auto gr = plat::getgrgid(gid)) std::printf("(%s)", gr->name.c_str());
}

// "tag\tname\n", or the number when the id has no name.
void humanUser(const char* tag, uid_t uid) {
  if (auto pw = plat::getpwuid(uid))
    std::printf("%s\t%s\n", tag, pw->name.c_str());
  else
    std::printf("%s\t%u\n", tag, static_cast<unsigned>(uid));
}

}  // namespace

// The name is tried before the number: with an account named "101" of uid 300, the operand 101
// finds that one and not the account whose uid is 101.
plat::Passwd lookupUser(const char* name) {
  if (auto pw = plat::getpwnam(name)) return *pw;
  char* end;
  errno = 0;
  // The result is signed and the cast below wraps it: "-2" becomes uid 4294967294.
  int32_t uid = plat::strtol32(name, &end, 10);
  // Both tests are needed. "12x" stops at the x, and an empty operand leaves end on its terminator
  // with the value 0, which would otherwise pass for root's uid.
  if (*name != '\0' && *end == '\0')
    if (auto pw = plat::getpwuid(static_cast<uid_t>(uid))) return *pw;
  zel::errx(1, "%s: no such user", name);
}

void printCurrentIds() {
  uid_t uid = plat::getuid(), euid = plat::geteuid();
  gid_t gid = plat::getgid(), egid = plat::getegid();
  std::printf("uid=%u", static_cast<unsigned>(uid));
  userName(uid);
  // An effective id is shown only where it differs: real 100 with effective 0 gives
  // "uid=100(alice) euid=0(root)".
  if (euid != uid) {
    std::printf(" euid=%u", static_cast<unsigned>(euid));
    userName(euid);
  }
  std::printf(" gid=%u", static_cast<unsigned>(gid));
  groupName(gid);
  if (egid != gid) {
    std::printf(" egid=%u", static_cast<unsigned>(egid));
    groupName(egid);
  }
  std::printf("\n");
}

void printUserIds(const plat::Passwd& pw) {
  // The name comes from the record itself, not from a lookup by uid, so it is the account that was
  // asked for even when two share a uid.
  std::printf("uid=%u(%s)", static_cast<unsigned>(pw.uid), pw.name.c_str());
  std::printf(" gid=%u", static_cast<unsigned>(pw.gid));
  groupName(pw.gid);
  std::vector<gid_t> list = groupList(pw);
  for (size_t i = 0; i < list.size(); ++i) {
    // Only neighbouring repeats are dropped. The first element is always printed, so i == 0 can
    // choose the heading: 0, 0, 5 prints " groups=0, 5", with names added where known.
    if (i > 0 && list[i] == list[i - 1]) continue;
    std::printf(i == 0 ? " groups=%u" : ", %u", static_cast<unsigned>(list[i]));
    groupName(list[i]);
  }
  std::printf("\n");
}

void printGroupList(const Account& pw, bool names) {
  std::vector<gid_t> list = groupList(pw);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0 && list[i] == list[i - 1]) continue;
    const char* gap = i == 0 ? "" : " ";
    // Stays empty both when names are not wanted and when the group has none, so one branch prints
    // the number for both.
    std::optional<plat::Group> gr;
    if (names) gr = plat::getgrgid(list[i]);
    if (gr)
      std::printf("%s%s", gap, gr->name.c_str());
    else
      std::printf("%s%u", gap, static_cast<unsigned>(list[i]));
  }
  std::printf("\n");
}

void printHuman(const Account& pw) {
  if (pw) {
    std::printf("uid\t%s\n", pw->name.c_str());
  } else {
    uid_t uid = plat::getuid(), euid = plat::geteuid();
    gid_t gid = plat::getgid(), egid = plat::getegid();
    humanUser("uid", uid);
    if (euid != uid) humanUser("euid", euid);
    // The label is rgid because the real group is what is printed; real 100 and effective 1 give
    // "rgid" with the name of group 100.
    if (gid != egid) {
      if (auto gr = plat::getgrgid(gid))
        std::printf("rgid\t%s\n", gr->name.c_str());
      else
        std::printf("rgid\t%u\n", static_cast<unsigned>(gid));
    }
  }
  std::printf("groups\t");
  // Ends the line too, so no newline is due here.
  printGroupList(pw, true);
}

void printPasswdLine(const Account& pw) {
  Account found = pw;
  if (!found) {
    // Cleared so that a zero after a failed lookup can be told from a system error; a stale value
    // would be reported as the cause.
    errno = 0;
    found = plat::getpwuid(plat::getuid());
    // No entry is no error of the system: say what is missing.
    if (!found) {
      if (errno == 0) errno = ENOENT;
      zel::err(1, "getpwuid");
    }
  }
  // The ids are printed signed, so uid 4294967294 comes out as -2, unlike in the other reports.
  std::printf("%s:%s:%d:%d:%s:%s:%s\n", found->name.c_str(), found->passwd.c_str(),
              static_cast<int>(found->uid), static_cast<int>(found->gid), found->gecos.c_str(),
              found->dir.c_str(), found->shell.c_str());
}

void printGroupId(const Account& pw, bool names, bool real) {
  // A named account has a single group id, so real matters only for the calling process.
  gid_t gid = pw ? pw->gid : real ? plat::getgid() : plat::getegid();
  std::optional<plat::Group> gr;
  if (names) gr = plat::getgrgid(gid);
  if (gr)
    std::printf("%s\n", gr->name.c_str());
  else
    std::printf("%u\n", static_cast<unsigned>(gid));
}

void printUserId(const Account& pw, bool names, bool real) {
  // whoami comes here with real false: a process of real user alice and effective user root is
  // reported as root.
  uid_t uid = pw ? pw->uid : real ? plat::getuid() : plat::geteuid();
  std::optional<plat::Passwd> who;
  if (names) who = plat::getpwuid(uid);
  if (who)
    std::printf("%s\n", who->name.c_str());
  else
    std::printf("%u\n", static_cast<unsigned>(uid));
}

}  // namespace id
