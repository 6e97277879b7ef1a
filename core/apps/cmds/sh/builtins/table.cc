/*
 * Holds the constant table that ties a builtin's name to its usage text, help lines, handler and
 * allowed word counts. dispatchCommand finds a row with findBuiltin, checks the counts and calls
 * the handler; doHelp walks the same rows through builtinTable to print them. Nothing here changes
 * at run time, so the returned pointers stay good for the life of the process. A new builtin needs
 * a row, a handler and a help array that ends in a null pointer.
 */
#include "builtins/table.h"

#include <cstring>

#include "builtins/builtins.h"
#include "dispatch/alias.h"
#include "input/input.h"
#include "program/shell.h"
#include "vars/vars.h"

namespace sh {
namespace {

// Help lines end in a newline, or for most rows in a carriage return and a newline.
#define LF "\n"
// Adjacent string literals join into one, so the macro follows its text without a comma. A comma
// forgotten after it would run two help lines into a single entry.
#define CRLF "\r\n"

// The null pointer at the end of this and the following arrays is what stops printHelp; without it
// the loop would read past the array.
const char* const kAliasHelp[] = {"alias lets the user name a text string that can be used" LF,
                                  "for a command string in place of the command." LF,
                                  "\"alias dog pwd\" would do the \"pwd\" command when the user" LF,
                                  "types in the command \"dog\"" LF, nullptr};
const char* const kUnaliasHelp[] = {"unalias will undo any specifed alias previously created" LF, nullptr};
const char* const kCdHelp[] = {"cd will changed to the directory specified, if valid." CRLF, nullptr};
const char* const kClearHelp[] = {"clear the screen" LF, nullptr};
// The shell is gone because doExec replaces the process image, and it exits if that call returns.
const char* const kExecHelp[] = {"exec will run the program specified in place of the shell" LF,
                                 "the shell would then no longer function" LF, nullptr};
// Shared by the rows for exit, logout and quit, which also share doExit.
const char* const kExitHelp[] = {"exit will terminate the current shell process" LF, nullptr};
const char* const kGroupsHelp[] = {"display's the effective group ID as a name." CRLF, nullptr};
const char* const kHelpHelp[] = {
    "Gives help on built in commands. No arguments will give a short quick help" LF,
    "on all built in commands. One argument which is the name of a built in" LF,
    "command will give extended help on that command. One argument of \"all\"" LF,
    "will give extended help on all the built in commands" LF, nullptr};
const char* const kIdHelp[] = {"display's the effective user and group names and and numeric IDs." CRLF, nullptr};
const char* const kLoadHelp[] = {"load will request a .loads file, and then get each listed image file therein." CRLF,
                                 nullptr};
// Only the name; the forms limit takes are in the usage text of its row, which doHelp prints
// first.
const char* const kLimitHelp[] = {"limit" LF, nullptr};
const char* const kUnlimitHelp[] = {"unlimit" LF, nullptr};
const char* const kPwdHelp[] = {"pwd will list the present working directory to standard out." CRLF, nullptr};
const char* const kResumeHelp[] = {"resume is used to start the debugging of a program which was" CRLF,
                                   "put into a debug environment by use of the trellum application" CRLF, nullptr};
const char* const kSetHelp[] = {"set shell variables" LF, nullptr};
const char* const kUnsetHelp[] = {"unset shell variables" LF, nullptr};
const char* const kSetnetHelp[] = {"setnet allows the user to enter the internet protocol parameters" CRLF,
                                   "for the local network. Which are the phones IP, the subnet mask" CRLF,
                                   "and the default gateway IP. This is a temparary fix until DHCP is working." CRLF,
                                   nullptr};
const char* const kShownetHelp[] = {"shownet will show the current IP address of the phone" CRLF, nullptr};
// This form makes two words and the usage text's "name value" makes three. The row allows both,
// and doSetenv tells them apart by the count.
const char* const kSetenvHelp[] = {"setenv will add an environment variable to the environment" CRLF,
                                   "and takes the form of \"setenv variablename=value\"." CRLF, nullptr};
const char* const kPrintenvHelp[] = {"print values of environment variables" CRLF, nullptr};
const char* const kShpriHelp[] = {"Set the shell's native thread priority to the given value." CRLF,
                                  "-255 <= priority <= 255" CRLF, nullptr};
const char* const kSizeHelp[] = {"display the executable files section sizes." CRLF, nullptr};
// Shared by the rows for "." and source, two names for one handler.
const char* const kSourceHelp[] = {"source will open the file specified and process it as " LF,
                                   "a series of shell commands in the current shell" LF, nullptr};
const char* const kSyncHelp[] = {"sync will force a flush of the block buffer cache to disk" CRLF, nullptr};
const char* const kTouchHelp[] = {"set the file time to current, creates the file if it does not exist." CRLF,
                                  nullptr};
// Octal here means what doUmask accepts: digits 0 to 7 with a value up to 777.
const char* const kUmaskHelp[] = {"Will display the user mask if no arguments are passed, will" CRLF,
                                  "set the user mask if an octal argument is passed in." CRLF, nullptr};
const char* const kVerHelp[] = {"Displays the version string of one or more ZEL executable files" LF, nullptr};
// doWhere prints a line for each match along the path, not just the first.
const char* const kWhereHelp[] = {"where takes the file name argument specified and searches" CRLF,
                                  "the path looking for it. If found will send the full path" CRLF,
                                  "and filename to standard out." CRLF, nullptr};
const char* const kWhoamiHelp[] = {"display's the effective user ID as a name." CRLF, nullptr};

// dispatchCommand compares this like any other maximum, so it is a real bound: 128 words pass, and
// 129 would get the usage line.
constexpr int kAny = 128;

// The two numbers are the least and most words, the command's name included. "cd" alone is 1 and
// "cd dir" is 2, hence 1 and 2; "set -r var = value" is 5 words, the most set takes. Raising a
// maximum lets more words through to the handler, and lowering a minimum below 2 breaks handlers
// that read argv[1] untested, such as doTouch and doWhere. The order of the rows is the order in
// which help lists them. The last row's null name ends the loops over the table.
const Builtin kTable[] = {
    {"alias", "[name [command]]", kAliasHelp, doAlias, 1, kAny},
    {"unalias", "name", kUnaliasHelp, doUnalias, 2, 2},
    {"cd", "[dirname]", kCdHelp, doCd, 1, 2},
    {"clear", "", kClearHelp, doClear, 1, 1},
    {"exec", "filename [args]", kExecHelp, doExec, 2, kAny},
    {"exit", "", kExitHelp, doExit, 1, 2},
    {"groups", "", kGroupsHelp, doGroups, 1, 1},
    {"help", "[args] ...", kHelpHelp, doHelp, 1, 2},
    {"id", "", kIdHelp, doId, 1, 1},
    {"load", "svrIPaddr filename", kLoadHelp, doLoad, 3, 4},
    {"limit", "[-h] [resource [limit]]", kLimitHelp, doLimit, 1, 4},
    {"unlimit", "[resource]", kUnlimitHelp, doUnlimit, 1, 2},
    {"logout", "", kExitHelp, doExit, 1, 1},
    {"pwd", "", kPwdHelp, doPwd, 1, 1},
    {"quit", "", kExitHelp, doExit, 1, 1},
    {"resume", "", kResumeHelp, doResume, 1, 1},
    {"set", "[-r] var = value", kSetHelp, doSet, 1, 5},
    {"unset", "var", kUnsetHelp, doUnset, 2, kAny},
    {"setnet", "", kSetnetHelp, doSetnet, 1, 1},
    {"shownet", "", kShownetHelp, doShownet, 1, 1},
    {"setenv", "name value", kSetenvHelp, doSetenv, 1, 3},
    {"printenv", "", kPrintenvHelp, doPrintenv, 1, 1},
    {"shpri", "priority", kShpriHelp, doShpri, 2, 2},
    {"size", "file ...", kSizeHelp, doSize, 2, kAny},
    {".", "filename", kSourceHelp, doSource, 2, 2},
    {"source", "filename", kSourceHelp, doSource, 2, 2},
    {"sync", "", kSyncHelp, doSync, 1, 1},
    {"touch", "filename", kTouchHelp, doTouch, 2, 2},
    {"umask", "[mask]", kUmaskHelp, doUmask, 1, 2},
    {"ver", "file ...", kVerHelp, doVer, 2, kAny},
    {"where", "program", kWhereHelp, doWhere, 2, 2},
    {"whoami", "", kWhoamiHelp, doWhoami, 1, 1},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace

// Callers walk from here until a row with a null name, since no row count is given out.
const Builtin* builtinTable() { return kTable; }

// Compares whole names, case included, so "Cd" or "unal" finds nothing. The null result is how
// dispatchCommand knows to run an external program instead.
const Builtin* findBuiltin(const char* name) {
  for (const Builtin* b = kTable; b->name != nullptr; ++b)
    if (std::strcmp(b->name, name) == 0) return b;
  return nullptr;
}

}  // namespace sh
