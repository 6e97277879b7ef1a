#include "movrik.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "exclusions.h"
#include "plat/be.h"
#include "plat/num.h"
#include "plat/proc.h"
#include "plat/root.h"
#include "plat/signals.h"
#include "plat/sysctl.h"
#include "plat/getopt.h"
#include "plat/progname.h"
#include "plat/trace.h"
#include "zel/trcfile.h"
#include "zel/trchelp.h"

namespace movrik {

// One process from ps. The table owns the name, a strdup copy that cleanup_exit frees; two
// processes of one name have an entry each.
struct t_psEntry {
  int32_t pid;
  char* name;  // null ends the table
  bool dirty;  // send the reload signal at exit
};

namespace {

constexpr char kOptions[] = "lskp:dinrt:v:b:T:V:B:whfo";
// Two slots more than kTableMax, because scanps stores a row before it checks the count: row 33
// lands in slot 32 and then ends the run, while 32 accepted rows still leave a null name in slot
// 32 for the loops to stop at.
constexpr int kTableSize = 34;
constexpr int kTableMax = 32;

// The kernel parts in push order, with their sysctl names and the words of messages.
struct KernelPart {
  const char* trcName;
  int id;
  const char* upper;
  const char* lower;
  const char* zelName;
};
// Indexes into kKernel and the record arrays, so this order has to match the rows below and the
// list at the top of inform_kernel.
enum { VFS, PROC, NET, KPARTS };
constexpr KernelPart kKernel[KPARTS] = {
    {"fosmarn", 0x31, "VFS", "vfs", "zelvfs"},
    {"gelmarn", 0x34, "PROC", "proc", "zelproc"},
    {"dulmarn", 0x35, "NET", "net", "zelnet"},
};

// One run's state: the tool runs once and exits.
struct State {
  t_psEntry table[kTableSize];
  std::vector<std::string> controllable;
  // Set by markDirty to have cleanup_exit push the kernel parts from their trace files.
  // silence_kernel and mark_all push at once and leave it alone.
  bool kernelDirty = false;
  bool debug = false;
  // Set by every error that lets the run go on, so the run ends non-zero.
  bool failed = false;
};
State state;

void usage() {
  std::printf("usage: %s [-dhiklnrsw] {-p process_name} \n\t{-[t|T] mask} {-[b|B] LOG_xxxx} {-[f|F] LOG_xxxx}\n",
              zel::__progname);
}

void help() {
  std::printf(
      "Listing Options:\n\t-l\tlist all controllable processes\n\t-n\tlist all non-compliant processes\n"
      "Display Options\n\t-d\tdisplay mask and bitfields\n\t-i\tinclude detail of each bitfield entry\n"
      "Process Selection\n\t-p\tproc\tselect process\n"
      "Silence/Restore Options\n\t-k\tsilence all kernel tracing\n\t-s\tsilence all apps\n"
      "\t-r\trestore default tracing\n"
      "Process Value Set (LOG_xxxx can be in lower case)\n"
      "\t-t|T mask  -set trace mask (numeric) (T=global t=use -p process)\n"
      "\t-v|V level -set non-volatile level to LOG_xxxx (V=global v= use -p)\n"
      "\t-b|B level -set the baseseverity level to LOG_xxxx (B=global b= use -p)\n"
      "Misc Options\n\t-h\thelp\n\t-f\trefresh processes with TRC values\n\t-w\trun movrik wizard\n");
}

// Ends the run without cleanup_exit, so no signal is sent and no kernel value pushed. scanps gives
// each of its failures a status of its own, 10 to 15.
[[noreturn]] void fatal(int status, const char* text) {
  std::fputs(text, stderr);
  std::exit(status);
}

void inform_kernel(zel::t_trcValues* net, zel::t_trcValues* vfs, zel::t_trcValues* proc);

[[noreturn]] void cleanup_exit(int status) {
  for (t_psEntry& e : state.table) {
    if (e.name == nullptr) break;
    if (!e.dirty) continue;
    std::printf("\tSending SIGUSR2 to %s\n", e.name);
    if (plat::kill(e.pid, plat::ZSIGUSR2) != 0)
      std::fprintf(stderr, "movrik: WARN ---> Kill %s responds with %d\n", e.name, errno);
  }
  if (state.kernelDirty) inform_kernel(nullptr, nullptr, nullptr);
  for (t_psEntry& e : state.table) {
    std::free(e.name);
    e.name = nullptr;
  }
  state.controllable.clear();
  std::exit(status == 0 && state.failed ? 1 : status);
}

void scanps() {
  std::memset(state.table, 0, sizeof state.table);
  FILE* fp = plat::popen("ps -ax", "r");
  if (fp == nullptr) fatal(10, "movrik: Error ---> scanps (popen) error\n");
  // Whole lines: a long command line read in pieces would give rows that are not
  // processes, and a stray pid among them would be signalled.
  char* line = nullptr;
  size_t cap = 0;
  bool header = ::getline(&line, &cap, fp) >= 0 && ::getline(&line, &cap, fp) >= 0;
  const char* h = line;
  while (header && (*h == ' ' || *h == '\t')) ++h;
  if (!header || std::strncmp(h, "pid", 3) != 0)
    fatal(11, "movrik: Error ---> scanps ps stream not as expected\n");
  int count = 0;
  ssize_t n;
  while ((n = ::getline(&line, &cap, fp)) >= 0) {
    int32_t pid;
    std::string name;
    if (!parsePsRow(std::string_view(line, static_cast<size_t>(n)), pid, name)) continue;
    char* copy = strdup(name.c_str());
    if (copy == nullptr) fatal(12, "movrik: Error ---> Malloc allocation error (scanps)\n");
    state.table[count++] = t_psEntry{pid, copy, false};
    if (count > kTableMax) fatal(13, "movrik: Error ---> (scanps) Parse process overrun\n");
  }
  std::free(line);
  if (count == 0)
    fatal(14,
          "movrik: Error ---> Not enough remaining processes left.\n"
          "\tYou must kill some processes in order to run movrik.\n\n");
  if (plat::pclose(fp) != 0) fatal(15, "movrik: Error ---> scanps pclose(fp)\n");
}

// The names of "/etc/trace" entries that hold ".master.trc", in directory order.
bool readControllable() {
  DIR* d = ::opendir(plat::path(zel::kTrcMasterDir).c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d)) {
    const char* at = std::strstr(e->d_name, zel::kTrcMasterSuffix);
    if (at == nullptr || at == e->d_name) continue;
    state.controllable.emplace_back(e->d_name, static_cast<size_t>(at - e->d_name));
  }
  ::closedir(d);
  return true;
}

bool isControllable(const char* name) {
  for (const std::string& c : state.controllable)
    if (c == name) return true;
  return false;
}

void markDirty(const char* name) {
  if (state.debug) std::printf("markDirty=%s\n", name);
  if (isKernelPart(name)) {
    state.kernelDirty = true;
    return;
  }
  for (t_psEntry& e : state.table) {
    if (e.name == nullptr) break;
    if (std::strcmp(e.name, name) == 0) e.dirty = true;
  }
}

// The record the kernel takes: mask, base severity, persistent level, big-endian.
void encodePush(const zel::t_trcValues& v, uint8_t (&out)[12]) {
  // The high byte goes first, so a mask of 0x12 is sent as 00 00 00 12.
  plat::putBe32(out, v.tracemask);
  plat::putBe32(out + 4, v.baseseverity);
  plat::putBe32(out + 8, v.persistentlevel);
}

void inform_kernel(zel::t_trcValues* net, zel::t_trcValues* vfs, zel::t_trcValues* proc) {
  zel::t_trcValues* rec[KPARTS] = {vfs, proc, net};
  bool mine[KPARTS] = {};
  for (int i = 0; i < KPARTS; ++i) {
    if (rec[i] != nullptr) continue;
    rec[i] = static_cast<zel::t_trcValues*>(std::malloc(sizeof(zel::t_trcValues)));
    if (rec[i] == nullptr) {
      std::fprintf(stderr, "movrik: Error ---> Malloc allocation error (%s)\n", kKernel[i].zelName);
      std::exit(12);
    }
    mine[i] = true;
    int status = zel::loadtrc(rec[i], kKernel[i].trcName);
    if (status != 0) {
      std::printf("movrik: Error ---> inform_kernel(%s) loadtrc error %d\n", kKernel[i].lower, status);
      state.failed = true;
      std::free(rec[i]);
      rec[i] = nullptr;
      mine[i] = false;
    }
  }
  for (int i = 0; i < KPARTS; ++i) {
    if (rec[i] == nullptr) continue;
    std::printf("\tModifying kernel %s\n", kKernel[i].upper);
    if (state.debug)
      std::printf("(t/b/p) %X / %08X / %08X\n", rec[i]->tracemask, rec[i]->baseseverity,
                  rec[i]->persistentlevel);
    uint8_t push[12];
    encodePush(*rec[i], push);
    int mib[2] = {4, kKernel[i].id};
    if (plat::sysctl(mib, 2, nullptr, nullptr, push, sizeof push) == -1) {
      std::fprintf(stderr, "Error communicating with kernel %s trmask\n", kKernel[i].lower);
      state.failed = true;
    }
  }
  for (int i = 0; i < KPARTS; ++i)
    if (mine[i]) std::free(rec[i]);
}

void list_controllable(bool readable) {
  std::printf("Controllable Processes:\n");
  if (!readable) return;
  for (const std::string& c : state.controllable) std::printf("\t%s\n", c.c_str());
  if (state.controllable.empty())
    std::printf("\tThere are no processes controllable by movrik\n\t(i.e. no TRC files present)...\n");
}

void list_noncompliant() {
  std::printf("Not-Controllable Processes\n");
  bool any = false;
  for (const t_psEntry& e : state.table) {
    if (e.name == nullptr) break;
    if (isExcluded(e.name) || isControllable(e.name)) continue;
    std::printf("\t%s\n", e.name);
    any = true;
  }
  if (!any) std::printf("\tNo processes were found without master trc files\n");
}

void display_trc(const char* name, bool withDescriptions) {
  zel::t_trcMaster m;
  int status = zel::readMasterTrc(&m, name);
  if (status != 0) {
    std::fprintf(stderr, "movrik: Error --> reading TRC files error = %X\n", static_cast<unsigned>(status));
    zel::freeTrcDefs(&m);
    state.failed = true;
    cleanup_exit(0);
  }
  bool any = false;
  for (int bit = 0; bit < zel::kTrcBits; ++bit) {
    const zel::t_trcDef& d = m.defs[bit];
    if (d.name == nullptr) continue;
    const char* text = withDescriptions ? (d.description ? d.description : "") : " ";
    std::printf("[0x%08X] %s %s\n", 1u << bit, d.name, text);
    any = true;
  }
  if (!any) std::fprintf(stderr, "There are no debug bitmask definitions.\n");
  char persistent[128], base[128];
  zel::severityName(persistent, sizeof persistent, m.values.persistentlevel);
  zel::severityName(base, sizeof base, m.values.baseseverity);
  std::printf("\ntracemask       = 0x%08X\n", m.values.tracemask);
  std::printf("persistentlevel = %s\n", persistent);
  std::printf("baseseverity    = %s\n", base);
  zel::freeTrcDefs(&m);
}

void silence_apps() {
  for (const std::string& c : state.controllable) {
    if (isKernelPart(c)) continue;
    const char* name = c.c_str();
    zel::t_trcValues v{};
    int status = zel::loadtrc(&v, name);
    std::printf("\tSilencing %s\n", name);
    if (status != 0) {
      std::fprintf(stderr, "movrik: Error ---> (silence apps) loadstdtrc error %d %s\n", status, name);
      std::fprintf(stderr, "\tThe TRC file could not be opened and will not be changed.\n");
      state.failed = true;
      continue;
    }
    v.baseseverity = zel::LOG_NONE;
    status = zel::savetrc(name, &v);
    if (status != 0) {
      std::printf("movrik: Error ---> (silence apps) savestdtrc error %d %s\n", status, name);
      std::printf("\tThe TRC could not be saved.\n");
      state.failed = true;
    }
    markDirty(name);
  }
}

void silence_kernel() {
  zel::t_trcValues rec[KPARTS] = {};
  for (int i = 0; i < KPARTS; ++i) {
    zel::loadtrc(&rec[i], kKernel[i].trcName);
    rec[i].baseseverity = zel::LOG_NONE;
  }
  inform_kernel(&rec[NET], &rec[VFS], &rec[PROC]);
  for (int i : {NET, PROC, VFS}) {
    int status = zel::savetrc(kKernel[i].trcName, &rec[i]);
    if (status != 0) {
      std::printf("movrik: Error ---> (silence kernel) savetrc error %d %s\n", status, kKernel[i].zelName);
      std::printf("\tThe TRC could not be saved.\n");
      state.failed = true;
    }
  }
}

void change_values(const char* name, const char* mask, const char* persistent, const char* base) {
  if (!zel::trcexist(name)) {
    std::fprintf(stderr, "movrik: Error ---> Master TRC does not exist for process %s\n", name);
    state.failed = true;
    return;
  }
  zel::t_trcValues val{};
  zel::loadtrc(&val, name);
  if (mask != nullptr) {
    char* end;
    uint32_t value = plat::strtoul32(mask, &end, 0);
    // An empty mask is no number either.
    if (*end != '\0' || end == mask) {
      std::printf("Setting the tracemask (-t|T) must be a numeric value (%s)\n", end);
      state.failed = true;
      cleanup_exit(0);
    }
    val.tracemask = value;
  }
  if (persistent != nullptr && zel::trcSeverity(&val.persistentlevel, persistent) != 0) {
    std::printf("You must set nonvolatile log level (-v|V) as LOG_xxxxx string\n");
    state.failed = true;
    cleanup_exit(0);
  }
  if (base != nullptr && zel::trcSeverity(&val.baseseverity, base) != 0) {
    std::printf("You must set base severity (-b|-B) as LOG_xxxxx string\n");
    state.failed = true;
    cleanup_exit(0);
  }
  int status = zel::savetrc(name, &val);
  if (status != 0) {
    std::printf("movrik: Error ---> (change_values) savestdtrc error %d %s\n", status, name);
    std::printf("\tThe TRC file could not be saved.\n");
    state.failed = true;
  }
  markDirty(name);
}

void set_all(const char* mask, const char* persistent, const char* base) {
  for (const std::string& c : state.controllable) change_values(c.c_str(), mask, persistent, base);
}

void mark_all() {
  for (t_psEntry& e : state.table) {
    if (e.name == nullptr) break;
    if (isControllable(e.name)) e.dirty = true;
  }
  inform_kernel(nullptr, nullptr, nullptr);
}

void restore_defaults(const char* p) {
  if (p != nullptr) {
    char path[zel::kTrcPathMax];
    int n = std::snprintf(path, sizeof path, "%s/%s%s", zel::kTrcUserDir, p, zel::kTrcUserSuffix);
    // A cut path would name another file.
    bool fits = n >= 0 && static_cast<size_t>(n) < sizeof path;
    if (!fits) errno = ENAMETOOLONG;
    if (!fits || ::unlink(plat::path(path).c_str()) != 0) {
      std::fprintf(stderr, "movrik: Error ---> unlink (restore_defaults) failed %d\n", errno);
      std::exit(16);
    }
    markDirty(p);
    return;
  }
  int count = 0;
  if (DIR* d = ::opendir(plat::path(zel::kTrcUserDir).c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const char* dot = std::strrchr(e->d_name, '.');
      if (dot == nullptr || std::strcmp(dot, zel::kTrcUserSuffix) != 0) continue;
      std::string path = std::string(zel::kTrcUserDir) + "/" + e->d_name;
      std::string host = plat::path(path);
      struct stat st;
      if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      int removed = ::unlink(host.c_str());
      std::printf("\tRemoving %s\n", path.c_str());
      ++count;
      if (removed != 0) {
        std::fprintf(stderr, "movrik: Error ---> unlink(%s) failed %d\n", e->d_name, errno);
        state.failed = true;
      }
    }
    ::closedir(d);
  }
  if (count > 0)
    mark_all();
  else
    std::printf("All processes were already at default levels\n");
}

// What the command line asks for. The values are texts as typed: a mask, a persistent
// level and a base severity for the selected process, or for every controllable one.
struct Options {
  bool listControllable = false, listNoncompliant = false;
  bool showBits = false, withDetails = false;
  bool silenceApps = false, silenceKernel = false, restore = false, refresh = false;
  const char* process = nullptr;
  const char *mask = nullptr, *persistent = nullptr, *base = nullptr;
  const char *maskForAll = nullptr, *persistentForAll = nullptr, *baseForAll = nullptr;
};

}  // namespace

// Takes the pid from the first field and the program name from the fifth, without its directories.
// The row "12 p0 S 0:01 /bin/sh -c x" gives 12 and "sh"; arguments after the fifth field are
// ignored. When it returns false, pid may already be written but name is untouched.
bool parsePsRow(std::string_view row, int32_t& pid, std::string& name) {
  size_t nl = row.rfind('\n');
  if (nl != std::string_view::npos) row = row.substr(0, nl);
  std::string_view field[5];
  int count = 0;
  size_t at = 0;
  while (count < 5) {
    while (at < row.size() && (row[at] == ' ' || row[at] == '\t')) ++at;
    if (at == row.size()) break;
    size_t end = at;
    while (end < row.size() && row[end] != ' ' && row[end] != '\t') ++end;
    field[count++] = row.substr(at, end - at);
    at = end;
  }
  if (count < 5) return false;
  std::string first(field[0]);
  pid = plat::strtol32(first.c_str(), nullptr, 0);
  // The pid is later used for a signal, and on POSIX systems zero and negative pids address groups
  // of processes.
  if (pid <= 0) return false;
  std::string_view command = field[4];
  size_t slash = command.rfind('/');
  if (slash != std::string_view::npos) command.remove_prefix(slash + 1);
  // A command ending in a slash, such as "/bin/", leaves no name.
  if (command.empty()) return false;
  name.assign(command);
  return true;
}

bool isKernelPart(std::string_view name) {
  for (const KernelPart& k : kKernel)
    if (name == k.trcName) return true;
  return false;
}

bool isExcluded(const char* name) {
  char key[128];
  // The underscores make strstr match whole names: "_s_" is not found in "_sh_". The limit of 125
  // characters plus two underscores and the ending zero fills the 128 bytes exactly.
  std::snprintf(key, sizeof key, "_%.125s_", name);
  return std::strstr(kExclusions, key) != nullptr;
}

void run(int argc, char** argv) {
  if (argc <= 1) {
    usage();
    std::exit(0);
  }
  Options opt;
  if (argc == 2 && std::strcmp(argv[1], "-p") == 0) {
    opt.listControllable = true;
  } else {
    int c;
    while ((c = zel::getopt(argc, argv, kOptions)) != -1) {
      switch (c) {
        case 'l': opt.listControllable = true; break;
        case 'n': opt.listNoncompliant = true; break;
        case 'd': opt.showBits = true; break;
        case 'i': opt.withDetails = true; break;
        case 's': opt.silenceApps = true; break;
        case 'k': opt.silenceKernel = true; break;
        case 'r': opt.restore = true; break;
        case 'f': opt.refresh = true; break;
        case 'o': state.debug = true; break;
        case 'p': opt.process = zel::optarg; break;
        case 't': opt.mask = zel::optarg; break;
        case 'v': opt.persistent = zel::optarg; break;
        case 'b': opt.base = zel::optarg; break;
        case 'T': opt.maskForAll = zel::optarg; break;
        case 'V': opt.persistentForAll = zel::optarg; break;
        case 'B': opt.baseForAll = zel::optarg; break;
        case 'w':
          std::fprintf(stderr, "Wizard is Phase II - TBD\n");
          std::exit(0);
        case 'h':
          usage();
          help();
          std::exit(0);
        default:
          usage();
          std::exit(1);
      }
    }
    // The tool takes no operands; one left over is a mistyped command line.
    if (zel::optind < argc) {
      usage();
      std::exit(1);
    }
  }
  // A trace name is a file name in the trace directories, never a path.
  if (opt.process != nullptr && !zel::trcNameOk(opt.process)) {
    std::fprintf(stderr, "movrik: Error ---> invalid process name (%s)\n", opt.process);
    std::exit(1);
  }

  bool readable = readControllable();
  scanps();

  if (opt.listControllable || opt.listNoncompliant) {
    if (opt.listControllable) list_controllable(readable);
    if (opt.listNoncompliant) list_noncompliant();
    cleanup_exit(0);
  }
  if (opt.showBits || opt.withDetails) {
    if (opt.process == nullptr) {
      std::fprintf(stderr, "movrik: Error---> no process (-p) was specified with -d/-i option\n");
      state.failed = true;
    } else {
      display_trc(opt.process, opt.withDetails);
    }
    cleanup_exit(0);
  }
  if (opt.refresh) {
    if (opt.silenceKernel) {
      std::printf("movrik:--> Refreshing the kernel\n");
      inform_kernel(nullptr, nullptr, nullptr);
      std::exit(state.failed ? 1 : 0);
    }
    mark_all();
    cleanup_exit(0);
  }
  bool global = opt.maskForAll || opt.persistentForAll || opt.baseForAll;
  if ((opt.silenceApps || opt.silenceKernel || opt.restore) && global) {
    std::fprintf(stderr, "movrik: Error ---> You can not specify -s -k -r along with -T -V or -B\n");
    state.failed = true;
    cleanup_exit(0);
  }
  if (opt.silenceApps) silence_apps();
  if (opt.silenceKernel) silence_kernel();
  if (opt.restore) restore_defaults(opt.process);
  bool setting = global || opt.mask || opt.persistent || opt.base;
  if (opt.process != nullptr && !setting) {
    display_trc(opt.process, true);
    cleanup_exit(0);
  }
  if (global) {
    set_all(opt.maskForAll, opt.persistentForAll, opt.baseForAll);
    cleanup_exit(0);
  }
  if (opt.mask || opt.persistent || opt.base) {
    if (opt.process == nullptr) {
      std::fprintf(stderr, "You must supply a process name (-p)\n");
      state.failed = true;
      cleanup_exit(0);
    }
    change_values(opt.process, opt.mask, opt.persistent, opt.base);
  }
  cleanup_exit(0);
}

}  // namespace movrik
