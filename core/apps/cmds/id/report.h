// The reports of id, groups and whoami: for a named account, or (no account) for the
// calling process.
#pragma once
#include <optional>

#include "plat/accounts.h"

namespace id {

using Account = std::optional<plat::Passwd>;

// The account of that name, else of that decimal user id; else the program ends with
// "id: <name>: no such user" and status 1.
plat::Passwd lookupUser(const char* name);

void printCurrentIds();                           // uid=..(..) [euid=..] gid=.. [egid=..]
void printUserIds(const plat::Passwd& pw);        // uid=..(..) gid=..(..) groups=..
void printGroupList(const Account& pw, bool names);  // -G
void printHuman(const Account& pw);               // -p
void printPasswdLine(const Account& pw);          // -P
void printGroupId(const Account& pw, bool names, bool real);  // -g
void printUserId(const Account& pw, bool names, bool real);   // -u

}  // namespace id
