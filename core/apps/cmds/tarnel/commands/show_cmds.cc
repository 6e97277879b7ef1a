/*
 * Carries out the show commands, most of them by choosing a fixed program line and handing it to
 * debug_ui_run_program. Typed words only select entries of small tables, and it is the table's
 * text, not the typed one, that enters the line. The inventory command differs: it loads the
 * device record and prints the fields itself, in one of two layouts fixed when the program is
 * built. Help texts with options are composed once at first use and then kept.
 */
#include "show_cmds.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "execute.h"
#include "options.h"
#include "zel/fabxinfo.h"

namespace tarnel {

const char kShowDhcpHelp[] = "Syntax: show dhcp\n\nPrints dhcp configuration information\n";
const char kShowPcdHelp[] = "Syntax: show pcd\n\nPrints pcd configuration information\n";
const char kShowInetdHelp[] = "Syntax: show inetd\n\nPrints inetd configuration information\n";
const char kShowVersionHelp[] = "Syntax: show version\n\nDisplay the current ZEL version on the system\n";
const char kShowLoadHistoryHelp[] = "Syntax: show load history\n\nshows image/load history details\n";
const char kShowInventoryHelp[] =
    "Syntax: show inventory\n\nDisplays the product ID, the product version and the device \nserial number\n";

// Product identifiers and descriptions of the phone line. A shorter identifier comes
// before the longer ones it begins, so an exact identifier finds its own row.
const modelEntry modelTable[kModelCount] = {
    {"KD-110", "Desk IP phone, 1 line, no display"},
    {"KD-120", "Desk IP phone, 1 line, monochrome display"},
    {"KD-130", "Desk IP phone, 2 lines, monochrome display"},
    {"KD-130E", "Desk IP phone, 2 lines, monochrome display, external power"},
    {"KD-140", "Desk IP phone, 4 lines, grayscale display"},
    {"KD-150", "Desk IP phone, 6 lines, grayscale display, headset port"},
    {"KD-160", "Desk IP phone, 6 lines, color display, Gigabit Ethernet"},
    {"KD-160G", "Desk IP phone, 6 lines, color display, Gigabit Ethernet, PoE"},
    {"KD-180", "Conference IP phone, 1 line, monochrome display, 3 mics"},
};

namespace {

constexpr char kNegatedShow[] = "[no] cannot be used with show commands\n";

#ifdef TARNEL_INVENTORY_LINE
// Selects the inventory layout and the error status for a short record. As a constant instead of
// further #ifdefs, it leaves both layouts compiled in either build.
constexpr bool kInventoryLineBuild = true;
#else
constexpr bool kInventoryLineBuild = false;
#endif

int run(const std::string& line) { return debug_ui_run_program(line.c_str()); }

// Prints the refusal and still returns UI_OK, so a negated show command counts as handled and not
// as failed.
int refuseNegated() {
  debug_ui_print("%s", kNegatedShow);
  return UI_OK;
}

// For commands whose line does not depend on typed words; extra words are ignored by their
// handlers.
int runFixed(int negated, const char* line) {
  if (negated) return refuseNegated();
  return debug_ui_run_program(line);
}

constexpr char kProcessIntro[] = "Allows to see processes and details: The following options are available";

}  // namespace

// The text is a local static, built at the first call, so the returned pointer stays valid for the
// life of the program. The other help functions below rely on the same thing.
const char* show_socket_help() {
  static const std::string text =
      option_help_text("show socket <local|inet> <streat|dgram|raw|net> <buf>",
                       "Enabling dulmarn debug will allow to capture debug information\n"
                       "from dulmarn process. The following options are available",
                       {{"local", "show local sockets"},
                        {"inet", "show inet sockets"},
                        {"stream", "show stream sockets"},
                        {"dgram", "datagram sockets"},
                        {"raw", "raw sockets"},
                        {"net", "net sockets"},
                        {"buf", "buffer stats of sockets"}});
  return text.c_str();
}

const char* show_process_help() {
  static const std::string text =
      option_help_text("show process [<options>]", kProcessIntro,
                       {{"thread", "shows process thread information "}, {"memory", "shows process memory information "}});
  return text.c_str();
}

const char* show_diskspace_help() {
  static const std::string text =
      option_help_text("show diskspace [<options>]", kProcessIntro, {{"usage", "shows additional usage details "}});
  return text.c_str();
}

const char* show_driver_help() {
  static const std::string text = option_help_text("show driver [<options>]", "Allows to see the loaded modules loaded",
                                                   {{"detail", "shows information about modules contained "}});
  return text.c_str();
}

const char* show_memory_help() {
  static const std::string text =
      option_help_text("show memory [<options>]", "Shows memory information. The following options are available",
                       {{"ram", "shows RAM memory allocation summary report"},
                        {"heap", "shows heap allocation detail report "}});
  return text.c_str();
}

const char* show_ipc_stat_help() {
  static const std::string text =
      option_help_text("show ipc stat <options>", "Shows ipc information. The following options are available",
                       {{"semaphore", "shows semaphore IPC information"},
                        {"messageq", "shows message queue IPC information "},
                        {"sharedmemory", "shows sharedmemory IPC information "}});
  return text.c_str();
}

int cmd_show_dhcp(int, char**, int negated, commandNode*) {
  return runFixed(negated, "/bin/cat /etc/inetd/dhcp.conf");
}

// Negated, these two say so as every other show command does, rather than leave the
// status to chance.
int cmd_show_pcd(int, char**, int negated, commandNode*) { return runFixed(negated, "/bin/cat /etc/inetd/pcd.conf"); }

int cmd_show_inetd(int, char**, int negated, commandNode*) {
  return runFixed(negated, "/bin/cat /etc/inetd/inetd.conf");
}

int cmd_show_version(int, char**, int negated, commandNode*) { return runFixed(negated, "/bin/uname -a"); }

int cmd_show_load_history(int, char**, int negated, commandNode*) {
  return runFixed(negated, "/bin/cat /etc/load.hist");
}

// Every word is examined. One that selects nothing shows the help, but if any word selects "usage"
// the program still runs afterwards and its status is the one returned. The help's status is
// returned only when no word matched.
int cmd_show_diskspace(int argc, char** argv, int negated, commandNode* node) {
  if (negated) return refuseNegated();
  if (argc <= 0) return debug_ui_run_program("/bin/df -h");
  static const char* const kWords[] = {"usage"};
  const char* line = nullptr;
  int status = UI_OK;
  for (int i = 0; i < argc; ++i) {
    if (select_option_word(argv[i], kWords, 1) == 0)
      line = "/bin/du -rL /flash0";
    else
      status = debug_ui_display_my_help_text(node);
  }
  return line != nullptr ? debug_ui_run_program(line) : status;
}

int cmd_show_driver(int argc, char** argv, int negated, commandNode* node) {
  if (negated) return refuseNegated();
  // The help lists "detail", which selects this word as an abbreviation of it.
  static const char* const kWords[] = {"details"};
  std::string line = "/bin/kldstat ";
  for (int i = 0; i < argc; ++i) {
    if (select_option_word(argv[i], kWords, 1) == 0)
      line += "-v";
    else
      debug_ui_display_my_help_text(node);
  }
  // Runs in every case, so a word that selects nothing brings up the help followed by the plain
  // driver list.
  return run(line);
}

// The first word that selects an option decides, and the words before and after it are ignored:
// "show process foo mem" runs the line with "-v". The help appears only when none of the words
// matches.
int cmd_show_process(int argc, char** argv, int negated, commandNode* node) {
  if (negated) return refuseNegated();
  std::string line = "/bin/ps -au ";
  if (argc <= 0) return run(line + "-o pid ppid pri %mem %cpu state vsz wchan tty time user command");
  static const char* const kWords[] = {"thread", "memory"};
  // In step with kWords: the index of the chosen word picks the flag.
  static const char* const kFlags[] = {"-k", "-v"};
  for (int i = 0; i < argc; ++i) {
    int chosen = select_option_word(argv[i], kWords, 2);
    if (chosen >= 0) return run(line + kFlags[chosen]);
  }
  return debug_ui_display_my_help_text(node);
}

// Without words the loop does not run and the help is shown, so there is no default report as show
// process has. kLines must keep the order of kWords.
int cmd_show_memory(int argc, char** argv, int negated, commandNode* node) {
  if (negated) return refuseNegated();
  static const char* const kWords[] = {"ram", "heap"};
  static const char* const kLines[] = {"/bin/memq -mem", "/bin/memq -heap"};
  for (int i = 0; i < argc; ++i) {
    int chosen = select_option_word(argv[i], kWords, 2);
    if (chosen >= 0) return debug_ui_run_program(kLines[chosen]);
  }
  return debug_ui_display_my_help_text(node);
}

int cmd_show_ipc_stat(int argc, char** argv, int negated, commandNode* node) {
  if (negated) return refuseNegated();
  // The help lists "sharedmemory", but the word is "sharedmem": the full word of the
  // help is longer than it and selects nothing.
  static const char* const kWords[] = {"semaphore", "messageq", "sharedmem"};
  // Same order as kWords. "s" selects "semaphore" because it stands first, and "sh" is enough for
  // "sharedmem".
  static const char* const kLines[] = {"/bin/mirvet sem", "/bin/mirvet msq", "/bin/mirvet shm"};
  for (int i = 0; i < argc; ++i) {
    int chosen = select_option_word(argv[i], kWords, 3);
    if (chosen >= 0) return debug_ui_run_program(kLines[chosen]);
  }
  return debug_ui_display_my_help_text(node);
}

// Collects at most one family, one type and the buffer switch, in any order. For example "inet st
// buf" becomes "/bin/lurvet -f inet -t stream -b ", with the abbreviation replaced by the full
// table word.
int cmd_show_socket(int argc, char** argv, int, commandNode*) {
  std::string line = "/bin/lurvet ";
  if (argc <= 0) return run(line + "-o faddress laddress pid ppid proto sockptr state type fd lport listen fam options");
  static const char* const kFamilies[] = {"local", "inet"};
  static const char* const kTypes[] = {"stream", "dgram", "raw", "net"};
  static const char* const kBuf[] = {"buf"};
  bool family = false, type = false, buf = false;
  for (int i = 0; i < argc; ++i) {
    if (int f = select_option_word(argv[i], kFamilies, 2); f >= 0) {
      // A second family ends the scan, even if it repeats the first, but does not cancel the
      // command. "inet local" prints the message and then runs with "-f inet" alone; a second type
      // is treated alike.
      if (family) {
        debug_ui_print("Mutually exclusive family (local, inet) present\n");
        break;
      }
      family = true;
      line += "-f ";
      line += kFamilies[f];
      line += " ";
    } else if (int t = select_option_word(argv[i], kTypes, 4); t >= 0) {
      if (type) {
        debug_ui_print("Mutually exclusive type (stream,dgram,raw,net) present\n");
        break;
      }
      type = true;
      line += "-t ";
      line += kTypes[t];
      line += " ";
    } else if (select_option_word(argv[i], kBuf, 1) == 0 && !buf) {
      buf = true;
      line += "-b ";
    }
  }
  // Words were typed but none was recognized: nothing is run, so the full default listing above is
  // not used as a fallback.
  if (!family && !type && !buf) return UI_OK;
  return run(line);
}

// Prints the first row whose identifier begins with the record's model. "KD-130" stops at its own
// row before "KD-130E" is reached, while "KD-130E" passes over the shorter "KD-130" because the
// comparison covers all seven characters. A model with no row prints nothing and still returns
// UI_OK.
int show_inventory_models(const zel::t_fabxInfo& rec) {
  std::string model = zel::fabxModel(rec);
  for (const modelEntry& row : modelTable) {
    if (std::strncmp(row.modelId, model.c_str(), model.size()) != 0) continue;
    // Three blanks keep the VID field as wide as a real version. Only 1 to 99 replaces them, 3
    // giving "V03", so the number always fits two digits.
    char version[8] = "   ";
    if (rec.version_id >= 1 && rec.version_id <= 99) std::snprintf(version, sizeof version, "V%02d", rec.version_id);
    debug_ui_print("NAME: %s, DESCR: ", "phone");
    debug_ui_print("\"%.60s\"\n", row.modelDescr);
    debug_ui_print("PID: %-18s, VID: %s, SN: %-11s\n", model.c_str(), version, zel::fabxSerial(rec).c_str());
    return UI_OK;
  }
  return UI_OK;
}

int show_inventory_line(const zel::t_fabxInfo& rec) {
  // The mask keeps the low eight bits, so the number printed lies between 0 and 255 even if the
  // field is a signed type; 7 shows as "V07".
  debug_ui_print("%s V%02d %s\n", zel::fabxModel(rec).c_str(), rec.hw_ver_low & 0xFF, zel::fabxSerial(rec).c_str());
  return UI_OK;
}

int cmd_show_inventory(int, char**, int negated, commandNode*) {
  if (negated) return refuseNegated();
  zel::t_fabxInfo rec;
  ssize_t got = zel::loadFabxInfo(&rec);
  // A record too short for the fields shown is refused as an unreadable one is: its
  // missing bytes would read as an empty model, which matches the first row.
  if (got < static_cast<ssize_t>(kInventoryBytes)) return kInventoryLineBuild ? UI_NOT_FOUND : UI_INTERNAL;
  return kInventoryLineBuild ? show_inventory_line(rec) : show_inventory_models(rec);
}

}  // namespace tarnel
