// lurvet: socket statistics of the phone, for the sockets that processes of this root
// hold. Options as the debug shell gives them:
//   -o KEY...   the columns, every word after -o a key: faddress laddress pid ppid
//               proto sockptr state type fd lport listen fam options
//   -f local|inet   -t stream|dgram|raw|net   -b (send and receive queue bytes)
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plat/root.h"
#include "zel/procentry.h"

namespace {

struct Holder {
  int pid, ppid, fd;
};

// One printable socket. The readers fill everything but by, which main sets once the inode is
// matched to a holder. Local sockets keep zero queue sizes, as readLocal reads none.
struct Sock {
  std::string fam, proto, type, state, laddress, faddress, lport;
  bool listening = false;
  unsigned long inode = 0, sendq = 0, recvq = 0;
  Holder by{};
};

const char* const kAllKeys[] = {"faddress", "laddress", "pid",    "ppid",   "proto", "sockptr", "state",
                                "type",     "fd",       "lport",  "listen", "fam",   "options"};
// Indexed by the kernel's TCP state number, so the order matters, and the bound of 12 in readInet
// must follow the length of this table.
const char* const kTcpStates[] = {"-",         "established", "syn_sent", "syn_recv", "fin_wait1", "fin_wait2",
                                  "time_wait", "closed",      "close_wait", "last_ack", "listen",   "closing"};

// Socket inodes held by the processes of this root.
std::map<unsigned long, Holder> holders() {
  std::map<unsigned long, Holder> out;
  // An empty root stands for the whole host, which is compared as "/".
  std::string mine = plat::root().empty() ? "/" : plat::root();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (struct dirent* e = ::readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    int pid = std::atoi(e->d_name);
    if (plat::rootOfProcess(pid) != mine) continue;
    int ppid = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may itself hold blanks or parentheses, so the fields are counted from the
    // last ')'. In "12 (a b) S 1" the scan skips S and reads parent 1. If the file cannot be read,
    // ppid stays 0.
    if (size_t close = all.rfind(')'); close != std::string::npos) std::sscanf(all.c_str() + close + 2, "%*c %d", &ppid);
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    // A process whose descriptors cannot be listed is passed over silently, and sockets that only
    // it holds are then missing from the output.
    if (d == nullptr) continue;
    while (struct dirent* f = ::readdir(d)) {
      char link[64];
      // readlink adds no terminator, so one byte is kept back for it. It fails on "." and "..",
      // which drops them here.
      ssize_t n = ::readlink((fds + "/" + f->d_name).c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      unsigned long inode;
      // The inode is the key, so a socket shared by several processes, as after a fork, keeps only
      // the last holder found and gives one row.
      if (std::sscanf(link, "socket:[%lu]", &inode) == 1) out[inode] = {pid, ppid, std::atoi(f->d_name)};
    }
    ::closedir(d);
  }
  ::closedir(proc);
  return out;
}

std::string ipv4(const std::string& hex, std::string* port) {
  unsigned addr = 0, p = 0;
  std::sscanf(hex.c_str(), "%X:%X", &addr, &p);
  char text[INET_ADDRSTRLEN] = "?";
  struct in_addr a {};
  a.s_addr = addr;  // /proc keeps the address in the host's order of the network bytes
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  *port = std::to_string(p);
  return std::string(text) + ":" + *port;
}

// The tcp, udp and raw tables share one layout, so one reader serves all three. A table that
// cannot be opened adds no sockets.
void readInet(const char* file, const char* proto, const char* type, std::vector<Sock>& out) {
  std::ifstream in(file);
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, st, queues, tr, retr, uid, timeout;
    Sock s;
    // The inode is the tenth word; the names before it only step over the columns in order. The
    // queue pair is one word, split at its colon below.
    f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> s.inode;
    std::sscanf(queues.c_str(), "%lX:%lX", &s.sendq, &s.recvq);
    s.fam = "inet";
    s.proto = proto;
    s.type = type;
    s.laddress = ipv4(local, &s.lport);
    std::string remotePort;
    s.faddress = ipv4(remote, &remotePort);
    unsigned state = static_cast<unsigned>(std::strtoul(st.c_str(), nullptr, 16));
    // State "0A" is 10, which gives "listen". The other protocols, and numbers beyond the table,
    // show "-".
    s.state = std::strcmp(proto, "tcp") == 0 && state < 12 ? kTcpStates[state] : "-";
    s.listening = s.state == "listen";
    out.push_back(s);
  }
}

void readLocal(std::vector<Sock>& out) {
  std::ifstream in("/proc/net/unix");
  std::string line;
  std::getline(in, line);
  const std::string& root = plat::root();
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string num, refs, protocol, flags, type, st, path;
    Sock s;
    // The path comes last and is missing for unnamed sockets; it then stays empty and shows as
    // "-". A path with a blank in it is cut there.
    f >> num >> refs >> protocol >> flags >> type >> st >> s.inode >> path;
    s.fam = "local";
    s.proto = "unix";
    s.type = type == "0001" ? "stream" : type == "0002" ? "dgram" : "seqpacket";
    s.listening = (std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) != 0;
    s.state = s.listening ? "listen" : st == "03" ? "connected" : "unconnected";
    // Shows the path as the phone sees it: with root "/r", "/r/var/x" becomes "/var/x". Comparing
    // the slash too leaves "/r2/x" alone.
    if (!root.empty() && path.compare(0, root.size() + 1, root + "/") == 0) path.erase(0, root.size());
    s.laddress = path.empty() ? "-" : path;
    s.faddress = "-";
    s.lport = "-";
    out.push_back(s);
  }
}

// Gives the cell for one key. The keys sendq and recvq are what -b adds, but -o accepts them as
// well.
std::string value(const std::string& key, const Sock& s) {
  if (key == "faddress") return s.faddress;
  if (key == "laddress") return s.laddress;
  if (key == "pid") return std::to_string(s.by.pid);
  if (key == "ppid") return std::to_string(s.by.ppid);
  if (key == "proto") return s.proto;
  if (key == "sockptr") {
    char p[24];
    std::snprintf(p, sizeof p, "0x%08lx", s.inode);
    return p;
  }
  if (key == "state") return s.state;
  if (key == "type") return s.type;
  if (key == "fd") return std::to_string(s.by.fd);
  if (key == "lport") return s.lport;
  if (key == "listen") return s.listening ? "yes" : "no";
  if (key == "fam") return s.fam;
  if (key == "sendq") return std::to_string(s.sendq);
  if (key == "recvq") return std::to_string(s.recvq);
  // A key without a value here still yields a cell, so each row has as many cells as there are
  // keys.
  return "-";
}

int usage() {
  std::fprintf(stderr, "usage: %s [-o key ...] [-f local|inet] [-t stream|dgram|raw|net] [-b]\n", zel::__progname);
  return 1;
}

}  // namespace

namespace lurvet {

int main(int argc, char** argv, char**) {
  std::vector<std::string> keys;
  std::string family, type;
  bool buffers = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o") {
      // This loop uses up the remaining arguments, so -f, -t and -b work only before -o.
      for (++i; i < argc; ++i) keys.push_back(argv[i]);
    } else if ((a == "-f" || a == "-t") && i + 1 < argc) {
      (a == "-f" ? family : type) = argv[++i];
    } else if (a == "-b") {
      buffers = true;
    } else {
      return usage();
    }
  }
  if (keys.empty()) keys = {"fam", "type", "state", "pid", "fd", "laddress", "faddress"};
  if (buffers) keys.insert(keys.end(), {"sendq", "recvq"});

  // The socket tables are read before the holders, so a socket closed in between finds no holder
  // and is left out.
  std::vector<Sock> all;
  readLocal(all);
  readInet("/proc/net/tcp", "tcp", "stream", all);
  readInet("/proc/net/udp", "udp", "dgram", all);
  readInet("/proc/net/raw", "raw", "raw", all);
  std::map<unsigned long, Holder> held = holders();

  std::vector<std::vector<std::string>> rows;
  rows.emplace_back();
  for (const std::string& k : keys) {
    std::string h = k;
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    rows.back().push_back(h);
  }
  for (Sock& s : all) {
    auto h = held.find(s.inode);
    // The /proc/net tables also list sockets of processes outside this root, and ones that no
    // process holds any more; this test drops both.
    if (h == held.end()) continue;
    s.by = h->second;
    if (!family.empty() && s.fam != family) continue;
    if (!type.empty() && s.type != type) continue;
    rows.emplace_back();
    for (const std::string& k : keys) rows.back().push_back(value(k, s));
  }
  // Each column is as wide as its longest cell, the title in row 0 included, so all rows must
  // exist before the first is printed.
  std::vector<size_t> width(keys.size(), 0);
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      // Pads to the column width plus one blank: in a column 6 wide, "12" gets 5 blanks. The last
      // cell gets none, so lines have no trailing padding.
      if (i + 1 < r.size()) line.append(width[i] - r[i].size() + 1, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace lurvet

ZEL_PROGRAM("lurvet", lurvet::main)
