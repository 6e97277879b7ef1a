/*
 * Turns the words of a debug command into a trace flag name and passes it on for one traced
 * process. Each handler is a thin call of runDebug with an index into kCommands, whose row names
 * the trace record, the option table and the help wording. runDebug checks that the trace exists,
 * loads its record, picks the option by one or two typed words and only then sets the flags, while
 * the Java virtual machine row branches off to a severity setting before any record is touched.
 * The option tables also feed the help texts, so a changed row can alter both.
 */
#include "debug_cmds.h"

#include <string>
#include <string_view>
#include <vector>

#include "execute.h"
#include "options.h"
#include "trace_records.h"
#include "zel/trchelp.h"

namespace tarnel {
namespace {

// One option: one word, or two separated by a blank. It selects a flag name, or (for
// the "all" of some commands) a list of them. help null: the help does not list it.
struct debugOption {
  // Null only in the closing row, which is how the loops over a table find its end. An empty
  // initializer leaves all five fields null, so a table without that last row would be read past
  // its end.
  const char* words;
  // Exactly one of flag and list is set in each row of the tables below; runDebug passes both on
  // without looking at them.
  const char* flag;
  const char* const* list;
  const char* help;
  const char* listedAs;  // the words as the help shows them, when they differ
};

// The constant half of one command: the wording that buildHelp joins into a help text and the
// routing that runDebug follows.
struct debugCommand {
  const char* syntax;    // after "Syntax: "
  const char* enabling;  // "Enabling <this> will allow to capture debug information"
  const char* from;      // "from <this>. The following options are available"
  // Serves as the index into both traceRecordNames and traceRecords, so the -1 has to be caught
  // before either array is read.
  int record;            // a traceProcess, or -1 for the Java virtual machine
  const char* noWord;    // the flag of the command typed alone; null: help
  const debugOption* options;  // ended by a row without words
};

// Closed by a null because only the pointer to the first name is handed on, without a length. A
// new dsp option must be added here as well as to kDsp if "all" is to include it.
const char* const kDspAll[] = {"TRSTARTUP", "TRHISTORY", "TRCALL", "TRRTP",    "TRTONE",
                               "TRRING",    "TRAPP",     "TRTENW", "TRSTREAM", nullptr};
// Holds the flags of the two-word message options too, so "debug process all" passes those along
// with the one-word ones.
const char* const kProcessAll[] = {"PROC_EXITS",  "PROC_SYSBUG",  "PROC_MEMALLOC", "PROC_TIMEADJ",   "PROC_DRIVERS",
                                   "PROC_TIMERS", "PROC_MSGQUES", "PROC_MSGDETAIL", nullptr};
const char* const kSecdAll[] = {"MOD_GENERAL", "MOD_PACKET", "MOD_SOCKET",  "MOD_TIMER", "MOD_CERT",
                                "MOD_SSL",     "MOD_CONN",   "MOD_REQUEST", "MOD_CTL",   nullptr};

// One-word and two-word options share a table, and the number of typed words decides which kind is
// searched. "debug dhcp in" selects "info", and "debug dhcp i c" selects "inetd cmd", but "debug
// dhcp inetd" selects nothing and shows the help, since a two-word row is not found by its first
// word alone.
const debugOption kDhcp[] = {
    {"info", "TRDHCP_INFO", nullptr, "General info messages", nullptr},
    {"threads", "TRDHCP_THRDS", nullptr, "Thread messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {"inetd cmd", "TRDHCP_INETD", nullptr, "Messages for INETD commands received", nullptr},
    {"packet msgs", "TRDHCP_RCV", nullptr, "Messages for packets received", nullptr},
    {},
};

// Because a single word is compared with one-word rows only, "p" selects "power" and does not
// compete with the "packet" rows. With two words, "p d" selects "packet data".
const debugOption kPcd[] = {
    {"info", "TRPCD_INFO", nullptr, "General info messages", nullptr},
    {"threads", "TRPCD_THRDS", nullptr, "Thread messages", nullptr},
    {"power", "TRPCD_PWR", nullptr, "Power negotiation messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {"inetd data", "TRPCD_INETD_DATA", nullptr, "Messages for Data used for INETD commands", nullptr},
    {"inetd cmd", "TRPCD_INETD", nullptr, "Messages for INETD commands received", nullptr},
    {"packet data", "TRPCD_RCV_DATA", nullptr, "Enable all test harness debugging", nullptr},
    {"packet msgs", "TRPCD_RCV", nullptr, "Messages for packets received", nullptr},
    {},
};

const debugOption kDns[] = {
    {"info", "TRDNS_INFO", nullptr, "General info messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {},
};

const debugOption kInetd[] = {
    {"info", "TRINETD_INFO", nullptr, "General info messages", nullptr},
    {"cmds", "TRINETD_CMD", nullptr, "Messages for commands received", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {},
};

const debugOption kQuorlin[] = {
    {"info", "TRTC_INFO", nullptr, "General info messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {},
};

// Row order settles short abbreviations of both words. "u s" takes "udp sockctl" because "udp"
// stands before "unix", which needs at least "un". Likewise "tcp s" takes "tcp states", and "tcp
// so" is needed to reach "tcp sockctl".
const debugOption kDulmarn[] = {
    {"sockets", "SOCKETS", nullptr, "socket layer", nullptr},
    {"8021x", "8021X", nullptr, "802.1 proxy logoff operation", nullptr},
    {"errors", "ERRS", nullptr, "Network errors", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {"tcp states", "TCP_STATES", nullptr, "tcp socket state transitions", nullptr},
    {"tcp disconnect", "TCP_DISC", nullptr, "tcp socket disconnect causes", nullptr},
    {"tcp sockctl", "TCP_SOCKCNTL", nullptr, "socket layer control ops on tcp", nullptr},
    {"udp sockctl", "UDP_SOCKCNTL", nullptr, "socket layer control ops on udp", nullptr},
    {"unix sockctl", "UNX_SOCKCNTL", nullptr, "socket layer control ops on local", nullptr},
    {"ip sockctl", "IP_SOCKCNTL", nullptr, "socket layer control ops on raw ip", nullptr},
    {"packet net", "NET_LYR", nullptr, "pkts thru NET layer ip", nullptr},
    {"packet ip", "IP_LYR", nullptr, "pkts thru NET layer", nullptr},
    {"packet ether", "ETH_RCV", nullptr, "ether rcv pkts", nullptr},
    {},
};

const debugOption kInit[] = {
    {"boot", "TR_BOOT", nullptr, "startup messages", nullptr},
    {"restarts", "TR_RESTARTS", nullptr, "process recovery messages", nullptr},
    {"states", "TR_STATES", nullptr, "state machine messages", nullptr},
    {"firmware", "TR_FW_LOADS", nullptr, "load update info", nullptr},
    {"verbose", "TR_VERBOSE", nullptr, "detailes messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {},
};

// "callhistory" stands before "call", so "c" or "cal" selects the history trace, while the full
// word "call" still finds its own row because an exact match is tried before abbreviations.
const debugOption kDsp[] = {
    {"startup", "TRSTARTUP", nullptr, "Trace DSP startup/shutdown", nullptr},
    {"callhistory", "TRHISTORY", nullptr, "Trace Call setup history", nullptr},
    {"call", "TRCALL", nullptr, "Trace call specifics (volume, mute, and audio path)", nullptr},
    {"rtp", "TRRTP", nullptr, "Trace RTP operation (socket,packet send/receive,\ndsp channel open/close)", nullptr},
    {"tone", "TRTONE", nullptr, "Trace tone (call processing an dtmf)", nullptr},
    {"ringer", "TRRING", nullptr, "Trace ringer", nullptr},
    {"application", "TRAPP", nullptr, "Trace application (e.g. Crowvane or dspx, aec)", nullptr},
    {"hal", "TRTENW", nullptr, "Trace Brisel HAL or Tenwerk Host-DSP API ", nullptr},
    {"stream", "TRSTREAM", nullptr, "Trace Dsp frame streaming\n(Caution- exessive repetition volume)", nullptr},
    {"all", nullptr, kDspAll, "Trace All of the above", nullptr},
    {},
};

const debugOption kNtp[] = {
    {"references", "NTPTRC_TIMEREFS", nullptr, "references and packet messages", nullptr},
    {"filter", "NTPTRC_FILTER", nullptr, "filetring messages", nullptr},
    {"offset", "NTPTRC_OFFSET", nullptr, "offset messages", nullptr},
    {"command", "NTPTRC_COMMANDS", nullptr, "command messages", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {},
};

// The underscores keep "mem_alloc" and "time_adjustments" one-word options; a blank there would
// move them to the two-word search. "time" selects "time_adjustments", and "timer" is the shortest
// form that reaches "timers".
const debugOption kProcess[] = {
    {"exit", "PROC_EXITS", nullptr, "Trace process exit/shutdown", nullptr},
    {"sysbugtrap", "PROC_SYSBUG", nullptr,
     "Trace sysbugtrap operation (socket,\npacket send/receive,process channel open/close)", nullptr},
    {"mem_alloc", "PROC_MEMALLOC", nullptr, "Trace memory allocation messages", nullptr},
    {"time_adjustments", "PROC_TIMEADJ", nullptr, "Trace local clock adjustments ", nullptr},
    {"driver", "PROC_DRIVERS", nullptr, "Trace driver debug messages", nullptr},
    {"timers", "PROC_TIMERS", nullptr, "Trace system timers", nullptr},
    {"all", nullptr, kProcessAll, "All of the above", nullptr},
    {"message queue", "PROC_MSGQUES", nullptr, "Trace message queue ", nullptr},
    {"message detail", "PROC_MSGDETAIL", nullptr, "Trace message_queue details ", nullptr},
    {},
};

const debugOption kFlashfs[] = {
    {"sync", "FSYNC", nullptr, "Trace flash filesystem sync debug blockss", nullptr},
    {"journal", "JOURNAL", nullptr, "Trace flash file system journaling", nullptr},
    {"garbagecol", "GARBAGE_COLL", nullptr, "Trace flash garbage collection specifics ", nullptr},
    {"blocks", "BLOCKS", nullptr, "Trace flash filesystem block debug blockss", nullptr},
    {"all", "ALL", nullptr, "All of the above", nullptr},
    {"blocks manager", "BLKMGR", nullptr, "Trace flash filesystem block manager debug blockss", nullptr},
    {"buffercache buffers", "BCACHE_BUFS", nullptr, "Trace flash filesystem buffer cache buffers", nullptr},
    {"buffercache operations", "BCACHE_OPS", nullptr, "Trace flash filesystem buffer cache operations", nullptr},
    {},
};

// The "all" row has no help text, so it is accepted when typed but left out of the listing. "s"
// selects "socket" and "ss" selects "ssl"; "c" selects "cert" and "ct" selects "ctl".
const debugOption kSecd[] = {
    {"general", "MOD_GENERAL", nullptr, "Trace general processing", nullptr},
    {"packet", "MOD_PACKET", nullptr, "Trace packet level details", nullptr},
    {"socket", "MOD_SOCKET", nullptr, "Trace socket level details", nullptr},
    {"timer", "MOD_TIMER", nullptr, "Trace timer handling", nullptr},
    {"cert", "MOD_CERT", nullptr, "Trace certificate opertaions ", nullptr},
    {"ssl", "MOD_SSL", nullptr, "Trace secure socket layer details", nullptr},
    {"connections", "MOD_CONN", nullptr, "Trace secure connections", nullptr},
    {"requests", "MOD_REQUEST", nullptr, "Trace service requests", nullptr},
    {"ctl", "MOD_CTL", nullptr, "Trace CTL processing", nullptr},
    {"all", nullptr, kSecdAll, nullptr, nullptr},
    {},
};

// The severity name movrik is given, in the flag column.
const debugOption kJvm[] = {
    {"Debug", "LOG_DEBUG", nullptr, "Base severity level of DEBUG", nullptr},
    {"Error", "LOG_ERR", nullptr, "Base severity level of ERROR", nullptr},
    {"Notice", "LOG_NOTICE", nullptr, "Base severity level of NOTICE", nullptr},
    {"Information", "LOG_INFO", nullptr, "Base severity level of INFO", nullptr},
    {"Warning", "LOG_WARNING", nullptr, "Base severity level of WARNING", nullptr},
    {"Emergency", "LOG_EMERG", nullptr, "Base severity level of EMERGENCY", nullptr},
    {"Alert", "LOG_ALERT", nullptr, "Base severity level of ALERT", nullptr},
    {"Critical", "LOG_CRIT", nullptr, "Base severity level of CRITICAL", nullptr},
    {"None", "LOG_NONE", nullptr, "Base severity level of NONE", "none"},
    {},
};

// Indexes into kCommands and into the vector of help texts. The order here must be that of the
// rows in kCommands, since nothing else ties a handler to its row; D_COUNT stays last to give the
// number of rows.
enum : int { D_DHCP, D_PCD, D_DNS, D_INETD, D_QUORLIN, D_DULMARN, D_INIT, D_DSP, D_NTP, D_PROCESS, D_FLASHFS, D_SECD, D_JVM, D_COUNT };

// Rows follow the enum above one for one. Sized by D_COUNT, the array refuses a surplus row at
// compile time, but a missing one would be filled with nulls and zeros, which buildHelp would then
// read as strings.
const debugCommand kCommands[D_COUNT] = {
    {"[no] debug dhcp [<options>]", "dhcp debug", "dhcp process", TRC_DHCP, "TRDHCP_DEBUG", kDhcp},
    {"[no] debug pcd [<options>]", "pcd debug", "pcd process", TRC_PCD, "TRPCD_DEBUG", kPcd},
    {"[no] debug dns [<options>]", "dns debug", "dns process", TRC_DNS, "TRDNS_DEBUG", kDns},
    {"[no] debug inetd [<options>]", "inetd debug", "inetd process", TRC_INETD, "TRINETD_DEBUG", kInetd},
    {"[no] debug quorlin [<options>]", "quorlin debug", "quorlin process", TRC_QUORLIN, "TRTC_DEBUG", kQuorlin},
    {"[no] debug dulmarn <options>", "dulmarn debug", "dulmarn process", TRC_DULMARN, nullptr, kDulmarn},
    {"[no] debug init <options>", "init debug", "init process", TRC_INIT, nullptr, kInit},
    {"[no] debug dsp <options>", "dsp debug", "dsp process", TRC_DSP, nullptr, kDsp},
    {"[no] debug ntp <options>", "ntp debug", "ntp process", TRC_NTP, nullptr, kNtp},
    {"[no] debug process <options>", "process debug", "kernel process", TRC_GELMARN, nullptr, kProcess},
    {"[no] debug flashfs <options>", "flashfs debug", "flashfs process", TRC_FOSMARN, nullptr, kFlashfs},
    {"[no] debug secd <options>", "secd debug", "security daemon", TRC_SECD, nullptr, kSecd},
    {"jvm logging level <options>", "jvm process logging", "jvm process", -1, nullptr, kJvm},
};

// Size of the fixed arrays in the two select functions, whose loops stop once that many candidates
// are gathered. The longest table here is kDulmarn with 13 rows; candidates beyond 16 would be
// ignored without notice, so raise this before a table outgrows it.
constexpr int kOptionsMax = 16;

// Must not be given the closing row: a string_view cannot be built from a null pointer. The
// callers test words for null first.
bool isTwoWords(const debugOption& o) { return std::string_view(o.words).find(' ') != std::string_view::npos; }

// The one-word option a typed word selects, or null.
const debugOption* selectOne(const debugOption* options, const char* typed) {
  // rows and words are filled in step, so the index that select_option_word returns for a word
  // also finds its row although the two-word rows were skipped.
  const debugOption* rows[kOptionsMax];
  const char* words[kOptionsMax];
  int n = 0;
  for (const debugOption* o = options; o->words != nullptr && n < kOptionsMax; ++o)
    if (!isTwoWords(*o)) {
      rows[n] = o;
      words[n++] = o->words;
    }
  // With no candidate gathered n is 0 and the result is -1, so the arrays are never read
  // uninitialized.
  int i = select_option_word(typed, words, n);
  return i < 0 ? nullptr : rows[i];
}

// The two-word option two typed words select: the first word among the options' first
// words (each counted once, in table order), the second among the second words listed
// for that first word. Null when either selects nothing.
const debugOption* selectTwo(const debugOption* options, const char* typedFirst, const char* typedSecond) {
  // Owns copies of the first words, because in the table they are followed by a blank and not by
  // the null that select_option_word needs.
  std::vector<std::string> firsts;
  for (const debugOption* o = options; o->words != nullptr; ++o) {
    if (!isTwoWords(*o)) continue;
    // Takes the characters before the blank: "tcp states" gives "tcp".
    std::string first(o->words, std::string_view(o->words).find(' '));
    bool seen = false;
    for (const std::string& f : firsts) seen = seen || f == first;
    if (!seen) firsts.push_back(first);
  }
  // The pointers are taken in a second loop, once firsts has its final size. Taken while it still
  // grew, they could dangle, because a reallocation moves the strings and short ones keep their
  // characters inside the string object.
  std::vector<const char*> firstWords;
  for (const std::string& f : firsts) firstWords.push_back(f.c_str());
  // A table without two-word rows leaves firstWords empty, so this yields -1 whatever was typed
  // and the caller shows the help.
  int i = select_option_word(typedFirst, firstWords.data(), static_cast<int>(firstWords.size()));
  if (i < 0) return nullptr;

  // The second pass gathers just the rows under the chosen first word. For "packet" in kDulmarn
  // the seconds are "net", "ip" and "ether", so "packet e" ends at ETH_RCV.
  const debugOption* rows[kOptionsMax];
  const char* seconds[kOptionsMax];
  int n = 0;
  for (const debugOption* o = options; o->words != nullptr && n < kOptionsMax; ++o) {
    if (!isTwoWords(*o)) continue;
    std::string_view w(o->words);
    size_t blank = w.find(' ');
    // Compared with letter case, which is enough here because both sides come from the table; the
    // typed word was already matched without regard to case.
    if (w.substr(0, blank) != firsts[static_cast<size_t>(i)]) continue;
    rows[n] = o;
    // Points into the table's own string just behind the blank. The second word is the tail of
    // that string, so it is already closed by a null and needs no copy.
    seconds[n++] = o->words + blank + 1;
  }
  int j = select_option_word(typedSecond, seconds, n);
  return j < 0 ? nullptr : rows[j];
}

// The pieces are joined by value into a new string, so the result does not depend on the local
// body.
std::string buildHelp(const debugCommand& c) {
  std::string body = "Enabling ";
  body += c.enabling;
  body += " will allow to capture debug information\nfrom ";
  body += c.from;
  body += ". The following options are available";
  std::vector<helpOption> lines;
  // Rows without help are skipped but remain selectable. listedAs replaces only the displayed
  // words: the severity row "None" is listed as "none".
  for (const debugOption* o = c.options; o->words != nullptr; ++o)
    if (o->help != nullptr) lines.push_back({o->listedAs != nullptr ? o->listedAs : o->words, o->help});
  return option_help_text(c.syntax, body.c_str(), lines);
}

const char* helpOf(int which) {
  // Built for all commands at the first call and kept until the program ends. The vector is not
  // changed afterwards, so the pointers returned from it stay valid and callers need not copy or
  // free them.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (const debugCommand& c : kCommands) t.push_back(buildHelp(c));
    return t;
  }();
  return texts[static_cast<size_t>(which)].c_str();
}

// Takes exactly one word and no negation; everything else, an unknown word included, shows the
// help. Abbreviations follow the order of kJvm: "e" gives "Error" and "em" gives "Emergency",
// while "no" still gives "Notice" and "non" is needed for "None".
int runJvm(int argc, char** argv, int negated, commandNode* node) {
  if (argc == 1 && !negated) {
    if (const debugOption* o = selectOne(kJvm, argv[0])) return trc_set_jvm_severity(o->flag);
  }
  return debug_ui_display_my_help_text(node);
}

// Common path of all the handlers below; which must be one of the D_ values under D_COUNT, as it
// is not checked here.
int runDebug(int which, int argc, char** argv, int negated, commandNode* node) {
  const debugCommand& c = kCommands[which];
  // Has to come before the next two lines, which would otherwise index the trace arrays with -1.
  if (c.record < 0) return runJvm(argc, argv, negated, node);
  const char* traceName = traceRecordNames[c.record];
  traceRecord* record = &traceRecords[c.record];
  // The existence test and the load come before the words are looked at, so a process without a
  // trace reports an error even where a mistyped option would have shown the help.
  if (!zel::trcexist(traceName)) return UI_INTERNAL;
  int status = trc_load_info(traceName, record);
  if (status != UI_OK) return status;
  // A bare command sets the row's own flag, for example TRDHCP_DEBUG for "debug dhcp", or shows
  // the help where the row has none, as for "debug dsp".
  if (argc == 0) {
    if (c.noWord == nullptr) return debug_ui_display_my_help_text(node);
    return trc_set_flags(record, c.noWord, traceName, nullptr, negated);
  }
  // Stays null for three or more words as well as for words that match nothing, so both end in the
  // help and no flag is touched.
  const debugOption* chosen = nullptr;
  if (argc == 1)
    chosen = selectOne(c.options, argv[0]);
  else if (argc == 2)
    chosen = selectTwo(c.options, argv[0], argv[1]);
  if (chosen == nullptr) return debug_ui_display_my_help_text(node);
  // For an "all" row that has a list, flag is null and the list carries the names; for the other
  // rows it is the reverse. negated travels on unchanged, so the "no" form uses the same option
  // lookup.
  return trc_set_flags(record, chosen->flag, traceName, chosen->list, negated);
}

}  // namespace

int cmd_debug_dhcp(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_DHCP, argc, argv, negated, node);
}
int cmd_debug_pcd(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_PCD, argc, argv, negated, node);
}
int cmd_debug_dns(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_DNS, argc, argv, negated, node);
}
int cmd_debug_inetd(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_INETD, argc, argv, negated, node);
}
int cmd_debug_quorlin(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_QUORLIN, argc, argv, negated, node);
}
int cmd_debug_dulmarn(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_DULMARN, argc, argv, negated, node);
}
int cmd_debug_init(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_INIT, argc, argv, negated, node);
}
int cmd_debug_dsp(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_DSP, argc, argv, negated, node);
}
int cmd_debug_ntp(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_NTP, argc, argv, negated, node);
}
int cmd_debug_process(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_PROCESS, argc, argv, negated, node);
}
int cmd_debug_flashfs(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_FLASHFS, argc, argv, negated, node);
}
int cmd_debug_secd(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_SECD, argc, argv, negated, node);
}
int cmd_jvm_logging_level(int argc, char** argv, int negated, commandNode* node) {
  return runDebug(D_JVM, argc, argv, negated, node);
}

const char* debug_dhcp_help() { return helpOf(D_DHCP); }
const char* debug_pcd_help() { return helpOf(D_PCD); }
const char* debug_dns_help() { return helpOf(D_DNS); }
const char* debug_inetd_help() { return helpOf(D_INETD); }
const char* debug_quorlin_help() { return helpOf(D_QUORLIN); }
const char* debug_dulmarn_help() { return helpOf(D_DULMARN); }
const char* debug_init_help() { return helpOf(D_INIT); }
const char* debug_dsp_help() { return helpOf(D_DSP); }
const char* debug_ntp_help() { return helpOf(D_NTP); }
const char* debug_process_help() { return helpOf(D_PROCESS); }
const char* debug_flashfs_help() { return helpOf(D_FLASHFS); }
const char* debug_secd_help() { return helpOf(D_SECD); }
const char* jvm_logging_level_help() { return helpOf(D_JVM); }

}  // namespace tarnel
