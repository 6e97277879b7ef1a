// movrik as a user runs it: the built program in a phone root with traced stand-ins
// running, checked by what it prints, the files it leaves, the reload signals the
// stand-ins receive and the records the kernel gets.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kit.h"

namespace {

// Tied to the "# saved" line in userFile(), which spells out this same moment. The Argv test pins
// the root's clock to it, so the two must change together or the rows that compare a saved user
// file will fail.
constexpr time_t kNow = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC

// The names expected under "Controllable Processes" and in a run of -s. zappd is not among them
// although it runs in the Argv test, because it starts out with no master file and so belongs to
// the -n listing.
const std::vector<std::string> kApps = {"dhcp", "dns",  "dsp", "inetd",   "init", "kestrom.zel",
                                        "login", "ntp", "pcd", "quorlin", "secd", "vorseld"};
const std::vector<std::string> kKernelParts = {"dulmarn", "fosmarn", "gelmarn"};

// Expected on standard output even when an option is wrong. The "illegal option" and "requires an
// argument" lines go to standard error, so such rows fill both out and err.
const std::string kUsage =
    "usage: movrik [-dhiklnrsw] {-p process_name} \n\t{-[t|T] mask} {-[b|B] LOG_xxxx} {-[f|F] LOG_xxxx}\n";
// Printed by -h straight after kUsage. In the Help row the -x behind -h brings no error and the
// status stays 0, so -h ends the run before later options are looked at.
const std::string kHelp =
    "Listing Options:\n\t-l\tlist all controllable processes\n\t-n\tlist all non-compliant processes\n"
    "Display Options\n\t-d\tdisplay mask and bitfields\n\t-i\tinclude detail of each bitfield entry\n"
    "Process Selection\n\t-p\tproc\tselect process\n"
    "Silence/Restore Options\n\t-k\tsilence all kernel tracing\n\t-s\tsilence all apps\n\t-r\trestore default tracing\n"
    "Process Value Set (LOG_xxxx can be in lower case)\n"
    "\t-t|T mask  -set trace mask (numeric) (T=global t=use -p process)\n"
    "\t-v|V level -set non-volatile level to LOG_xxxx (V=global v= use -p)\n"
    "\t-b|B level -set the baseseverity level to LOG_xxxx (B=global b= use -p)\n"
    "Misc Options\n\t-h\thelp\n\t-f\trefresh processes with TRC values\n\t-w\trun movrik wizard\n";

// The form with descriptions, expected from -i and from -p alone. The five bits together make
// 0x1f, the mask the restore rows write so that there is something to undo.
const std::string kDhcpBits =
    "[0x00000001] TRDHCP_DEBUG General debug messages\n"
    "[0x00000002] TRDHCP_INFO General info messages\n"
    "[0x00000004] TRDHCP_THRDS Thread messages\n"
    "[0x00000008] TRDHCP_INETD Messages for INETD commands received\n"
    "[0x00000010] TRDHCP_RCV Messages for packets received\n";
// The -d form. The description is left out but its separator is not, so each line ends in two
// spaces that the exact comparison needs.
const std::string kDhcpBitsBare =
    "[0x00000001] TRDHCP_DEBUG  \n[0x00000002] TRDHCP_INFO  \n[0x00000004] TRDHCP_THRDS  \n"
    "[0x00000008] TRDHCP_INETD  \n[0x00000010] TRDHCP_RCV  \n";

// The value block that closes a display. Its leading newline gives the blank line after the bit
// list. Values are passed as text because a base severity may be shown as a level name or, as in
// DisplayCurrentValues, as the number 0x20000001.
std::string values(const std::string& mask, const std::string& persistent, const std::string& base) {
  return "\ntracemask       = " + mask + "\npersistentlevel = " + persistent + "\nbaseseverity    = " + base + "\n";
}
// What a name shows when no user file overrides its master file. kestrom.zel, which has no bit
// definitions, shows the same block as dhcp.
const std::string kDefaults = values("0x00000000", "LOG_NONE", "LOG_ERR");

// The whole text of a saved user file, compared byte for byte. Values appear in the form movrik
// writes, whatever form the user typed: a mask of 0x10 becomes 0x00000010 and log_crit becomes
// LOG_CRIT. The order here is mask, persistent level, base severity, which is not the order of the
// kernel records.
std::string userFile(const std::string& mask, const std::string& persistent, const std::string& base) {
  return "# saved Tue Nov 14 22:13:20 2023\n\n# This file created and modified by movrik\n"
         "# Modify manually at your own risk...\n\ntracemask " +
         mask + "\npersistentlevel " + persistent + "\nbaseseverity " + base + "\n";
}

// The kernel's records: mask, base severity, persistent level, big-endian, per sysctl name.
std::string push(const char* name, uint32_t mask, uint32_t base, uint32_t persistent) {
  // Room enough for the names used here: 4 characters of name, 4 for " 12 ", 24 hex digits and the
  // newline make 33, plus the terminating zero.
  char line[64];
  // The 24 hex digits stand for 12 bytes, and %08x puts the most significant digit first. With
  // mask 1 and the default levels the line for 4.49 is "4.49 12 0000000180000000f0000000". The
  // base severity comes before the persistent level, the reverse of userFile().
  std::snprintf(line, sizeof line, "%s 12 %08x%08x%08x\n", name, mask, base, persistent);
  return line;
}
// The three records that go with kModifying, in the same order. Only the first takes vfsMask,
// while base goes into all three. KernelPart changes fosmarn alone and still expects pushes(1),
// because a change to one kernel part sends the values of all of them.
std::string pushes(uint32_t vfsMask = 0, uint32_t base = 0x80000000) {
  return push("4.49", vfsMask, base, 0xF0000000) + push("4.52", 0, base, 0xF0000000) +
         push("4.53", 0, base, 0xF0000000);
}
// The order matters: VFS, PROC, NET go with the sysctl names 4.49, 4.52 and 4.53. A line appears
// even when the kernel then refuses the value, as RefreshKernelRefused shows.
const std::string kModifying = "\tModifying kernel VFS\n\tModifying kernel PROC\n\tModifying kernel NET\n";
// Printed once for each matching row of the process list, not once for each name, so PsForeignPid
// expects it twice. It also appears before the result is known: a failed kill still has its line.
const std::string kSending = "\tSending SIGUSR2 to dhcp\n";

// Builds the names in the order of the two lists, but movrik reports them in directory order. Rows
// that use this therefore set anyOrder.
std::string listing() {
  std::string out = "Controllable Processes:\n";
  // Pointers are used because a braced list of the vectors themselves would copy both.
  for (const auto* list : {&kApps, &kKernelParts})
    for (const std::string& n : *list) out += "\t" + n + "\n";
  return out;
}

// Expected output of -s. The extra lines are simply put at the end, wherever movrik prints them,
// which works because the rows using this compare sorted lines.
std::string silencing(const std::string& extra = "") {
  std::string out;
  for (const std::string& n : kApps) out += "\tSilencing " + n + "\n";
  return out + extra;
}

// Makes two outputs comparable when only their line order may differ. Repeated lines are kept, so
// "a\na\n" does not equal "a\n" and a line printed twice is still noticed.
std::string sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line end and the loop below puts one back after every line, so text with and
  // without a final newline gives the same result.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Puts a process list of the test's own in place of the root's ps.
void fakePs(const kit::Root& root, const std::string& script) {
  root.remove("/bin/ps");  // a link to the built ps: never write through it
  // Mode 0755 makes the file executable, without which the script could not be started as ps.
  root.write("/bin/ps", "#!/bin/sh\n" + script, 0755);
}

// Makes a script that prints the two heading lines movrik checks for, then count ordinary
// processes. PsFull and PsOverrun sit on either side of the limit: 32 rows are accepted, 33 end
// the run with status 13. With 0 only the headings come out, and callers append rows of their own.
std::string psRows(int count) {
  std::string s = "echo 'ZEL process status'\necho '  pid tty stat       time command'\n";
  // For i = 1 the row is "1001 co S 0:00.00 /bin/p1". The names p1, p2 and so on match no trace
  // name, so these processes take up places in the list and receive no signal.
  for (int i = 1; i <= count; ++i) s += "echo '" + std::to_string(1000 + i) + " co S 0:00.00 /bin/p" + std::to_string(i) + "'\n";
  return s;
}

using Setup = std::function<void(const kit::Root&, pid_t dhcp)>;
using Files = std::map<std::string, std::optional<std::string>>;

// One run of movrik and all that must follow from it. Fields left out keep their defaults, and
// those are checked too: a row that says nothing of reloads or kernel expects no signal and no
// sysctl write. In files, nullopt means the file must not exist. Rows must name the fields in the
// order declared here, as C++ designated initializers require.
struct Row {
  const char* name;
  std::vector<std::string> args = {};
  int status = 0;
  std::string out = {};
  std::string err = {};
  Setup setup = nullptr;
  Files files = {};
  int reloads = 0;       // reload signals the dhcp stand-in gets
  std::string kernel = {};  // the sysctl writes, in order
  bool anyOrder = false; // lines that come in directory order
  bool lowFds = false;   // run with almost no file descriptors to spare
};

// The user file for dhcp, as opposed to its master file under /etc/trace. Rows that must fail
// before anything is saved list it with nullopt to show that no file was left behind.
const std::string kDhcpTrc = "/usr/local/trace/dhcp.trc";

// Each row runs in a fresh root, so rows do not depend on one another. The table copies from the
// strings and helpers above during start-up, and objects in one source file are initialized in
// order of definition, so those strings must stay above it.
const Row kRows[] = {
    // Usage, help and option errors.
    {.name = "Bare", .args = {}, .out = kUsage},
    {.name = "Help", .args = {"-h", "-x"}, .out = kUsage + kHelp},
    {.name = "Wizard", .args = {"-w"}, .err = "Wizard is Phase II - TBD\n"},
    {.name = "UnknownOption", .args = {"-x"}, .status = 1, .out = kUsage, .err = "movrik: illegal option -- x\n"},
    {.name = "MissingArgument", .args = {"-l", "-t"}, .status = 1, .out = kUsage,
     .err = "movrik: option requires an argument -- t\n"},
    {.name = "StrayOperand", .args = {"-l", "dhcp"}, .status = 1, .out = kUsage},

    // Listing.
    {.name = "LonePIsList", .args = {"-p"}, .out = listing(), .anyOrder = true},
    {.name = "List", .args = {"-l"}, .out = listing(), .anyOrder = true},
    {.name = "ListNoMasterFiles", .args = {"-l"},
     .out = "Controllable Processes:\n\tThere are no processes controllable by movrik\n\t(i.e. no TRC files present)...\n",
     .setup = [](const kit::Root& r, pid_t) {
       // Removing the master files, not the programs, is what empties the list: a name is
       // controllable because of its master file.
       for (const auto* list : {&kApps, &kKernelParts})
         for (const std::string& n : *list) r.remove("/etc/trace/" + n + ".master.trc");
       // Two leftovers that must not count as trace names: a file without the .master.trc ending,
       // and one that has the ending but nothing in front of it.
       r.write("/etc/trace/README", "not a trace file\n");
       r.write("/etc/trace/.master.trc", "no name\n");
     }},
    {.name = "ListNoTraceDirectory", .args = {"-l"}, .out = "Controllable Processes:\n",
     .setup = [](const kit::Root& r, pid_t) { std::filesystem::remove_all(r.host("/etc/trace")); }},
    {.name = "NonCompliant", .args = {"-n"}, .out = "Not-Controllable Processes\n\tzappd\n"},
    {.name = "NonCompliantNone", .args = {"-n"},
     .out = "Not-Controllable Processes\n\tNo processes were found without master trc files\n",
     .setup = [](const kit::Root& r, pid_t) { r.write("/etc/trace/zappd.master.trc", "0 Z z\n"); }},
    {.name = "ListBoth", .args = {"-n", "-l"}, .out = listing() + "Not-Controllable Processes\n\tzappd\n",
     .anyOrder = true},

    // Display.
    {.name = "DisplayNeedsP", .args = {"-d"}, .status = 1,
     .err = "movrik: Error---> no process (-p) was specified with -d/-i option\n"},
    {.name = "DisplayBare", .args = {"-d", "-p", "dhcp"}, .out = kDhcpBitsBare + kDefaults},
    {.name = "DisplayDescriptions", .args = {"-i", "-p", "dhcp"}, .out = kDhcpBits + kDefaults},
    {.name = "PAloneDisplays", .args = {"-p", "dhcp"}, .out = kDhcpBits + kDefaults},
    {.name = "DisplayCurrentValues", .args = {"-p", "dhcp"},
     .out = kDhcpBits + values("0x00000003", "LOG_INFO", "0x20000001"),
     .setup = [](const kit::Root& r, pid_t) {
       // All three values differ from the defaults. 0x20000001 matches no level name, so the
       // display must fall back to the number, while LOG_INFO comes back as a name.
       r.write(kDhcpTrc, "tracemask 0x3\npersistentlevel LOG_INFO\nbaseseverity 0x20000001\n");
     }},
    {.name = "DisplayNoBits", .args = {"-p", "kestrom.zel"}, .out = kDefaults,
     .err = "There are no debug bitmask definitions.\n"},
    {.name = "DisplayNoMaster", .args = {"-p", "nosuch"}, .status = 1,
     .err = "movrik: Error --> reading TRC files error = 2\n"},
    {.name = "DisplayBadMaster", .args = {"-p", "zappd"}, .status = 1,
     .err = "movrik: Error --> reading TRC files error = FFFF0008\n",
     .setup = [](const kit::Root& r, pid_t) { r.write("/etc/trace/zappd.master.trc", "1 A a\n1 B b\n"); }},

    // Setting one name's values.
    {.name = "SetMaskAndBase", .args = {"-p", "dhcp", "-t", "0x10", "-b", "LOG_DEBUG"}, .out = kSending,
     .files = {{kDhcpTrc, userFile("0x00000010", "LOG_NONE", "LOG_DEBUG")}}, .reloads = 1},
    {.name = "SetLevelLowerCase", .args = {"-p", "dhcp", "-v", "log_crit"}, .out = kSending,
     .files = {{kDhcpTrc, userFile("0x00000000", "LOG_CRIT", "LOG_ERR")}}, .reloads = 1},
    {.name = "SetKeepsTheOtherValues", .args = {"-b", "log_none", "-p", "dhcp"}, .out = kSending,
     .setup = [](const kit::Root& r, pid_t) {
       // Starts from three values that are not defaults, then sets only the base severity. Had
       // movrik started from the master file, the result would hold mask 0 and LOG_NONE instead of
       // 0x3 and LOG_INFO.
       r.write(kDhcpTrc, "tracemask 0x3\npersistentlevel LOG_INFO\nbaseseverity LOG_WARNING\n");
     },
     .files = {{kDhcpTrc, userFile("0x00000003", "LOG_INFO", "LOG_NONE")}}, .reloads = 1},
    {.name = "BadMask", .args = {"-p", "dhcp", "-t", "12ab"}, .status = 1,
     .out = "Setting the tracemask (-t|T) must be a numeric value (ab)\n", .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "EmptyMask", .args = {"-p", "dhcp", "-t", ""}, .status = 1,
     .out = "Setting the tracemask (-t|T) must be a numeric value ()\n", .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "BadLevel", .args = {"-p", "dhcp", "-v", "LOG_LOUD"}, .status = 1,
     .out = "You must set nonvolatile log level (-v|V) as LOG_xxxxx string\n", .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "BadBase", .args = {"-p", "dhcp", "-b", "err"}, .status = 1,
     .out = "You must set base severity (-b|-B) as LOG_xxxxx string\n", .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "SetNeedsP", .args = {"-t", "1"}, .status = 1, .err = "You must supply a process name (-p)\n"},
    {.name = "SetWithoutMaster", .args = {"-p", "nosuch", "-t", "1"}, .status = 1,
     .err = "movrik: Error ---> Master TRC does not exist for process nosuch\n",
     .files = {{"/usr/local/trace/nosuch.trc", std::nullopt}}},
    {.name = "EmptyName", .args = {"-p", "", "-t", "1"}, .status = 1,
     .err = "movrik: Error ---> invalid process name ()\n"},
    {.name = "PathAsName", .args = {"-p", "../../etc/trace/dhcp", "-t", "1"}, .status = 1,
     .err = "movrik: Error ---> invalid process name (../../etc/trace/dhcp)\n"},
    {.name = "DottedName", .args = {"-p", "kestrom.zel", "-b", "LOG_INFO"},
     .files = {{"/usr/local/trace/kestrom.zel.trc", userFile("0x00000000", "LOG_NONE", "LOG_INFO")}}},
    {.name = "SaveFails", .args = {"-p", "dhcp", "-t", "1"}, .status = 1,
     .out = "movrik: Error ---> (change_values) savestdtrc error 2 dhcp\n\tThe TRC file could not be saved.\n" + kSending,
     .setup = [](const kit::Root& r, pid_t) { ::mkdir(r.host(kDhcpTrc).c_str(), 0755); }, .reloads = 1},
    {.name = "KernelPart", .args = {"-p", "fosmarn", "-t", "1"}, .out = kModifying,
     .files = {{"/usr/local/trace/fosmarn.trc", userFile("0x00000001", "LOG_NONE", "LOG_ERR")}},
     .kernel = pushes(1)},
    {.name = "DebugOutput", .args = {"-o", "-p", "dhcp", "-t", "1"}, .out = "markDirty=dhcp\n" + kSending,
     .reloads = 1},

    // Setting every name's values.
    {.name = "SetAll", .args = {"-T", "0x3"}, .out = kSending + kModifying,
     .files = {{kDhcpTrc, userFile("0x00000003", "LOG_NONE", "LOG_ERR")},
               {"/usr/local/trace/kestrom.zel.trc", userFile("0x00000003", "LOG_NONE", "LOG_ERR")},
               {"/usr/local/trace/gelmarn.trc", userFile("0x00000003", "LOG_NONE", "LOG_ERR")}},
     .reloads = 1,
     .kernel = push("4.49", 3, 0x80000000, 0xF0000000) + push("4.52", 3, 0x80000000, 0xF0000000) +
               push("4.53", 3, 0x80000000, 0xF0000000)},
    {.name = "SetAllLevels", .args = {"-V", "log_alert", "-B", "LOG_WARNING", "-t", "7", "-p", "dhcp"},
     .out = kSending + kModifying,
     .files = {{kDhcpTrc, userFile("0x00000000", "LOG_ALERT", "LOG_WARNING")}}, .reloads = 1,
     .kernel = push("4.49", 0, 0x60000000, 0xC0000000) + push("4.52", 0, 0x60000000, 0xC0000000) +
               push("4.53", 0, 0x60000000, 0xC0000000)},
    {.name = "SetAllBadMask", .args = {"-T", "zz"}, .status = 1,
     .out = "Setting the tracemask (-t|T) must be a numeric value (zz)\n", .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "SilenceConflictsWithSetAll", .args = {"-s", "-T", "1"}, .status = 1,
     .err = "movrik: Error ---> You can not specify -s -k -r along with -T -V or -B\n",
     .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "RestoreConflictsWithSetAll", .args = {"-r", "-B", "log_info"}, .status = 1,
     .err = "movrik: Error ---> You can not specify -s -k -r along with -T -V or -B\n"},

    // Silence.
    {.name = "SilenceApps", .args = {"-s"}, .out = silencing(kSending),
     .files = {{kDhcpTrc, userFile("0x00000000", "LOG_NONE", "LOG_NONE")},
               {"/usr/local/trace/kestrom.zel.trc", userFile("0x00000000", "LOG_NONE", "LOG_NONE")},
               {"/usr/local/trace/fosmarn.trc", std::nullopt}},
     .reloads = 1, .anyOrder = true},
    {.name = "SilenceThenSetOne", .args = {"-s", "-t", "1", "-p", "dhcp"}, .out = silencing(kSending),
     .files = {{kDhcpTrc, userFile("0x00000001", "LOG_NONE", "LOG_NONE")}}, .reloads = 1, .anyOrder = true},
    {.name = "SilenceAppsUnloadable", .args = {"-s"}, .status = 1,
     .out = silencing("\tSilencing zappd\n" + kSending),
     .err = "movrik: Error ---> (silence apps) loadstdtrc error 22 zappd\n"
            "\tThe TRC file could not be opened and will not be changed.\n",
     .setup = [](const kit::Root& r, pid_t) { r.write("/etc/trace/zappd.master.trc", "baseseverity LOUD\n"); },
     .files = {{"/usr/local/trace/zappd.trc", std::nullopt}}, .reloads = 1, .anyOrder = true},
    {.name = "SilenceKernel", .args = {"-k"}, .out = kModifying,
     .files = {{"/usr/local/trace/fosmarn.trc", userFile("0x00000000", "LOG_NONE", "LOG_NONE")},
               {"/usr/local/trace/gelmarn.trc", userFile("0x00000000", "LOG_NONE", "LOG_NONE")},
               {"/usr/local/trace/dulmarn.trc", userFile("0x00000000", "LOG_NONE", "LOG_NONE")},
               {kDhcpTrc, std::nullopt}},
     .kernel = pushes(0, 0xF0000000)},

    // Refresh.
    {.name = "Refresh", .args = {"-f"}, .out = kModifying + kSending, .reloads = 1, .kernel = pushes()},
    {.name = "RefreshKernel", .args = {"-f", "-k"}, .out = "movrik:--> Refreshing the kernel\n" + kModifying,
     .kernel = pushes()},
    {.name = "RefreshKernelDebug", .args = {"-ofk"},
     .out = "movrik:--> Refreshing the kernel\n"
            "\tModifying kernel VFS\n(t/b/p) 0 / 80000000 / F0000000\n"
            "\tModifying kernel PROC\n(t/b/p) 0 / 80000000 / F0000000\n"
            "\tModifying kernel NET\n(t/b/p) 0 / 80000000 / F0000000\n",
     .kernel = pushes()},
    {.name = "RefreshKernelPartMissing", .args = {"-f", "-k"}, .status = 1,
     .out = "movrik:--> Refreshing the kernel\nmovrik: Error ---> inform_kernel(vfs) loadtrc error 2\n"
            "\tModifying kernel PROC\n\tModifying kernel NET\n",
     .setup = [](const kit::Root& r, pid_t) { r.remove("/etc/trace/fosmarn.master.trc"); },
     .kernel = push("4.52", 0, 0x80000000, 0xF0000000) + push("4.53", 0, 0x80000000, 0xF0000000)},
    {.name = "RefreshKernelRefused", .args = {"-f", "-k"}, .status = 1,
     .out = "movrik:--> Refreshing the kernel\n" + kModifying, .err = "Error communicating with kernel proc trmask\n",
     .setup = [](const kit::Root& r, pid_t) { r.write("/host/sysctl/4.52.fail", "5\n"); },
     .kernel = push("4.49", 0, 0x80000000, 0xF0000000) + push("4.53", 0, 0x80000000, 0xF0000000)},

    // Restore.
    {.name = "RestoreOne", .args = {"-r", "-p", "dhcp"}, .out = kDhcpBits + kDefaults + kSending,
     .setup = [](const kit::Root& r, pid_t) { r.write(kDhcpTrc, "tracemask 0x1f\n"); },
     .files = {{kDhcpTrc, std::nullopt}}, .reloads = 1},
    {.name = "RestoreOneWithoutUserFile", .args = {"-r", "-p", "dhcp"}, .status = 16,
     .err = "movrik: Error ---> unlink (restore_defaults) failed 2\n"},
    {.name = "RestoreNothing", .args = {"-r"}, .out = "All processes were already at default levels\n"},
    {.name = "RestoreAll", .args = {"-r"},
     .out = "\tRemoving /usr/local/trace/dhcp.trc\n\tRemoving /usr/local/trace/fosmarn.trc\n" + kModifying + kSending,
     .setup = [](const kit::Root& r, pid_t) {
       // One application and one kernel part have something to undo, so the run must both signal
       // dhcp and push the kernel values. pushes() with mask 0 shows that fosmarn's 0x1f is gone.
       r.write(kDhcpTrc, "tracemask 0x1f\n");
       r.write("/usr/local/trace/fosmarn.trc", "tracemask 0x1f\n");
       // Three things -r must leave in place: a file with another ending, one where .trc is not at
       // the end, and a directory whose name does end in .trc. The directory is checked through
       // the output, which has no "Removing" line for it.
       r.write("/usr/local/trace/notes.txt", "keep\n");
       r.write("/usr/local/trace/dhcp.trc.old", "keep\n");
       ::mkdir(r.host("/usr/local/trace/folder.trc").c_str(), 0755);
     },
     .files = {{kDhcpTrc, std::nullopt}, {"/usr/local/trace/fosmarn.trc", std::nullopt},
               {"/usr/local/trace/notes.txt", "keep\n"}, {"/usr/local/trace/dhcp.trc.old", "keep\n"}},
     .reloads = 1, .kernel = pushes(), .anyOrder = true},

    // The process list.
    {.name = "PsFull", .args = {"-l"}, .out = listing(),
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, psRows(32)); }, .anyOrder = true},
    {.name = "PsOverrun", .args = {"-p", "dhcp", "-t", "1"}, .status = 13,
     .err = "movrik: Error ---> (scanps) Parse process overrun\n",
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, psRows(33)); }, .files = {{kDhcpTrc, std::nullopt}}},
    {.name = "PsNoProcess", .args = {"-l"}, .status = 14,
     .err = "movrik: Error ---> Not enough remaining processes left.\n"
            "\tYou must kill some processes in order to run movrik.\n\n",
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, psRows(0) + "echo '    0 co S 0:00 /bin/x'\n"); }},
    {.name = "PsHeader", .args = {"-l"}, .status = 11, .err = "movrik: Error ---> scanps ps stream not as expected\n",
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, "echo title\necho '  PID TTY'\necho '1 co S 0 /bin/x'\n"); }},
    {.name = "PsSilent", .args = {"-l"}, .status = 11, .err = "movrik: Error ---> scanps ps stream not as expected\n",
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, "exit 0\n"); }},
    {.name = "PsFails", .args = {"-l"}, .status = 15, .err = "movrik: Error ---> scanps pclose(fp)\n",
     .setup = [](const kit::Root& r, pid_t) { fakePs(r, psRows(3) + "exit 1\n"); }},
    {.name = "PsCannotStart", .args = {"-p", "dhcp", "-t", "1"}, .status = 10,
     .err = "movrik: Error ---> scanps (popen) error\n", .files = {{kDhcpTrc, std::nullopt}}, .lowFds = true},
    // A pid outside the root is never signalled, whatever the list says.
    {.name = "PsForeignPid", .args = {"-p", "dhcp", "-t", "1"}, .out = kSending + kSending,
     .err = "movrik: WARN ---> Kill dhcp responds with 3\n",
     .setup = [](const kit::Root& r, pid_t dhcp) {
       fakePs(r, psRows(0) + "echo '    1 co S 0:00.00 /bin/dhcp'\necho '" + std::to_string(dhcp) +
                     " co S 0:00.00 /bin/dhcp'\n");
     },
     .files = {{kDhcpTrc, userFile("0x00000001", "LOG_NONE", "LOG_ERR")}}, .reloads = 1},
    // Rows that name no process are passed over: never kill(0) or kill(-1), and a long
    // command line is one row, not two.
    {.name = "PsOddRows", .args = {"-f"}, .out = kModifying + kSending,
     .setup = [](const kit::Root& r, pid_t dhcp) {
       // The same text serves twice, as the start of the long row and as its tail, so a reader
       // that split the row would find dhcp a second time.
       std::string real = std::to_string(dhcp) + " co  S    0:00.00 /bin/dhcp";
       std::string head = real + " ";
       // Pads head to exactly 255 characters, the most a 256-byte buffer holds beside its
       // terminating zero. A split there would make the tail a row of its own and give two reloads
       // where one is expected. head must stay shorter than 255 here, since the unsigned
       // subtraction would wrap.
       head += std::string(255 - head.size(), 'x');  // what a 256-byte read would stop at
       // Of the five rows only the first may lead to a signal. The next two carry pids 0 and -1,
       // and the last two end before a command path.
       fakePs(r, psRows(0) + "echo '" + head + real + "'\n"
                 "echo '    0 co S 0:00.00 /bin/dhcp'\necho '   -1 co S 0:00.00 /bin/dhcp'\n"
                 "echo '   12 co S'\necho '   13 co S 0:00 '\n");
     },
     .reloads = 1, .kernel = pushes()},
};

// Becomes the last part of the test's name, so GoogleTest needs row names to be unique and made of
// letters, digits or underscores.
std::string rowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Row. Without it a failing test would show the row as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The reload signals a stand-in has taken. A signal that is already pending when a log
// line arrives may still be handled after that line (poll can report the line first),
// but never after the line that follows it: two log lines, and every reload is in.
int reloadsOf(kit::Proc& p) {
  int reloads = 0;
  for (int round = 0; round < 2; ++round) {
    p.send("log 0 count\n");
    for (;;) {
      bool ok;
      std::string line = p.line(5000, &ok);
      if (!ok) return -1;
      if (line == "logged") break;
      // Reading uses the lines up, so a later call counts only reloads not read before. Other
      // lines are skipped.
      if (line.starts_with("reload ")) ++reloads;
    }
  }
  return reloads;
}

class Argv : public testing::TestWithParam<Row> {};

TEST_P(Argv, Run) {
  const Row& row = GetParam();
  kit::Root root;
  root.pinClock(kNow);
  root.install("zeltraced", "dhcp");
  root.install("zeltraced", "zappd");  // running, without trace files
  auto dhcp = root.spawn({"/bin/dhcp"});
  auto zappd = root.spawn({"/bin/zappd"});
  ASSERT_TRUE(dhcp->line().starts_with("ready"));
  ASSERT_TRUE(zappd->line().starts_with("ready"));
  // Comes after the start because some setups need the real pid for their process list. A master
  // file for zappd written here is therefore new to a process already running.
  if (row.setup) row.setup(root, dhcp->pid());

  std::vector<std::string> argv = {"movrik"};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  if (row.lowFds) {
    // A limit of 4 leaves one descriptor beyond standard input, output and error. A pipe needs
    // two, so popen fails and movrik ends with status 10. exec keeps the limit and passes movrik's
    // own exit status through.
    std::string cmd = "ulimit -n 4; exec movrik";
    // Arguments are joined without quoting, as in "exec movrik -p dhcp -t 1", so a row with lowFds
    // may not use empty arguments, spaces or characters special to the shell.
    for (const std::string& a : row.args) cmd += " " + a;
    argv = {"sh-host", "-c", cmd};
  }
  kit::Result r = root.run(argv);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, row.status);
  // The looser comparison is for standard output only. Standard error has to match exactly in
  // every row.
  if (row.anyOrder)
    EXPECT_EQ(sortedLines(r.out), sortedLines(row.out));
  else
    EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
  for (const auto& [file, content] : row.files) {
    SCOPED_TRACE(file);
    // Covers both directions: a file expected but missing, and one that should not exist but does.
    EXPECT_EQ(root.exists(file), content.has_value());
    // A missing file has already been reported by the check above, so its content is compared only
    // when there is something to read.
    if (content && root.exists(file)) {
      EXPECT_EQ(root.read(file), *content);
    }
  }
  // The order of the writes counts here even when anyOrder is set. A row that leaves kernel empty
  // expects that nothing was written.
  EXPECT_EQ(root.read("/host/sysctl/writes.log"), row.kernel);
  EXPECT_EQ(reloadsOf(*dhcp), row.reloads);
  // Holds for every row, including those whose setup gives zappd a master file: listing it changes
  // nothing, and in SilenceAppsUnloadable its file cannot be loaded and is left unchanged.
  EXPECT_EQ(reloadsOf(*zappd), 0);
}

// Makes one test per row, named for example Movrik/Argv.Run/Bare, so a single row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Movrik, Argv, testing::ValuesIn(kRows), rowName);

// The whole road: a changing run makes a running process reload once and trace by the
// new values; a run that changes nothing signals nobody; another root is never touched.
TEST(Reload, OncePerChangingRunThenTracesByTheNewValues) {
  kit::Root root;
  // A second root running a program of the same name. Choosing processes by name alone, without
  // regard to the root, would reach this one as well.
  kit::Root other;
  root.install("zeltraced", "dhcp");
  other.install("zeltraced", "dhcp");
  auto dhcp = root.spawn({"/bin/dhcp"});
  auto stranger = other.spawn({"/bin/dhcp"});
  ASSERT_EQ(dhcp->line(), "ready " + std::to_string(dhcp->pid()) + " 0");
  ASSERT_TRUE(stranger->line().starts_with("ready"));
  root.activate();

  // A packet message at debug level: category 0x10 at LOG_DEBUG.
  auto traced = [&](const std::string& text) {
    // The message passes only if the mask holds bit 0x10 and the base severity lets LOG_DEBUG
    // through. Each step below changes one or both of these.
    dhcp->send("log 0x00000010 " + text + "\n");
    // The very next line must be the answer to the log command. A reload line still waiting here
    // fails the check, which is how one signal too many in a step is noticed.
    EXPECT_EQ(dhcp->line(), "logged");
    return root.read("/var/log/trace.log").find("dhcp: " + text) != std::string::npos;
  };
  // With the defaults, mask 0 and LOG_ERR, the message must be dropped. This shows that a later
  // pass comes from movrik's change.
  EXPECT_FALSE(traced("before"));

  // Steps build on the user file left by the one before, and reloadsAfter is a running total.
  // After -t 0x1 the base severity is still LOG_DEBUG but bit 0x10 is missing. -s then sets
  // LOG_NONE, so restoring 0x10 in the same run is not enough. The next step changes only the base
  // severity and passes, because mask 0x10 was kept.
  struct Step {
    std::vector<std::string> argv;
    int reloadsAfter;
    bool passes;
  } steps[] = {
      {{"movrik", "-p", "dhcp", "-t", "0x10", "-b", "LOG_DEBUG"}, 1, true},
      {{"movrik", "-p", "dhcp"}, 1, true},          // shows, changes nothing
      {{"movrik", "-l"}, 1, true},
      {{"movrik", "-p", "dhcp", "-t", "0x1"}, 2, false},  // the category is off again
      {{"movrik", "-s", "-t", "0x10", "-p", "dhcp"}, 3, false},  // two changes, one signal; silenced
      {{"movrik", "-p", "dhcp", "-b", "log_debug"}, 4, true},
      {{"movrik", "-r"}, 5, false},                 // back to the master file's defaults
  };
  // Reload lines read so far. It also numbers the message text sent in each step.
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.argv.back());
    kit::Result r = root.run(s.argv);
    // Stops the whole test, since later steps would start from the wrong values.
    ASSERT_EQ(r.status, 0) << r.err;
    // Reads exactly the reload lines this step should add, none for a step that only shows or
    // lists. They must be read before traced(), which expects "logged" as its next line.
    while (n < s.reloadsAfter) {
      ++n;
      ASSERT_EQ(dhcp->line(), "reload " + std::to_string(n) + " 0");
    }
    EXPECT_EQ(traced("step" + std::to_string(n)), s.passes);
  }
  // The loop has already used up the five expected reload lines, so only a surplus one could be
  // counted here.
  EXPECT_EQ(reloadsOf(*dhcp), 0);      // nothing more came
  EXPECT_EQ(reloadsOf(*stranger), 0);  // and the other root's process never heard of it
}

}  // namespace
