// The cost of resolving one typed line against trees of 100, 10,000 and 100,000
// commands, beside a peer that does the same work with the standard library: copy the
// line, split it into words, and resolve the first two words by unique prefix in two
// levels of case-insensitive balanced trees (std::map and std::set, lower_bound: an
// exact word wins, else one word that starts with the typed text, else none). Lines
// are typed with the shortest unique prefix of each word, as users type, and in full.
//
// Each measurement is one pass over the same random order of lines for the shell and
// the peer; the sizes are interleaved and every pair is repeated, in an order that
// changes from round to round, so drift of the machine lands on all sizes alike. The
// table shows medians; the ratios are shell / peer per size (the goal: at most 1.0 at
// 100,000) and the growth from 100 to 100,000 commands of each (the shell's no worse
// than the peer's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel.h"

namespace zel {
const char* __progname = "tarnel_resolve";
}

namespace {

using namespace tarnel;

int noop(int, char**, int, commandNode*) { return UI_OK; }

size_t commonPrefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

unsigned char lower(char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Case-insensitive order over whole words, usable with a typed word as the key.
struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = lower(a[i]), y = lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

bool startsWithNoCase(std::string_view word, std::string_view typed) {
  if (word.size() < typed.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i)
    if (lower(word[i]) != lower(typed[i])) return false;
  return true;
}

// The peer's unique-prefix look-up: the exact word, else the one word that begins with
// the typed text; end() when there is none or more than one.
template <class Tree>
typename Tree::const_iterator uniquePrefix(const Tree& tree, std::string_view typed) {
  auto it = tree.lower_bound(typed);
  if (it == tree.end() || !startsWithNoCase(it->first, typed)) return tree.end();
  if (it->first.size() == typed.size()) return it;
  auto next = std::next(it);
  if (next != tree.end() && startsWithNoCase(next->first, typed)) return tree.end();
  return it;
}

// A std::set seen as a map for uniquePrefix.
struct Level {
  using Map = std::map<std::string, int, CaseLess>;
  using const_iterator = Map::const_iterator;
  Map words;
  const_iterator lower_bound(std::string_view k) const { return words.lower_bound(k); }
  const_iterator end() const { return words.end(); }
};

struct Peer {
  std::map<std::string, Level, CaseLess> first;
};

struct Size {
  size_t commands = 0;
  commandNode* root = nullptr;  // the shell's tree of this size
  Peer peer;
  std::vector<std::string> prefixTyped, fullTyped;
  std::vector<size_t> order;  // the lines in the order every pass takes them
  std::vector<double> shellPrefix, peerPrefix, shellFull, peerFull;
};

// N commands "<word> <verb>": N distinct random words over 10 verbs, so the first level
// holds N words; each typed line adds an argument.
void build(Size& s, std::mt19937& rng) {
  std::vector<std::string> words;
  while (words.size() < s.commands) {
    // No word begins with "n" or "u": a typed "no" or "u..." is a negation.
    std::string w(1, "abcdefghijklmopqrstvwxyz"[rng() % 24]);
    for (int k = 1; k < 8; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  static const char* const verbs[] = {"show", "set", "clear", "dump", "trace", "reset", "list", "stat", "load", "test"};
  uiState.treeRoot = nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    const char* verb = verbs[i % 10];
    std::string cmd = words[i] + " " + verb;
    if (debug_ui_register_command(cmd.data(), nullptr, nullptr, nullptr, noop, nullptr) != UI_OK) std::abort();
    s.peer.first[words[i]].words.emplace(verb, 0);
  }
  s.root = uiState.treeRoot;
  uiState.treeRoot = nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    size_t lcp = 0;
    if (i > 0) lcp = std::max(lcp, commonPrefix(words[i], words[i - 1]));
    if (i + 1 < words.size()) lcp = std::max(lcp, commonPrefix(words[i], words[i + 1]));
    std::string verb = verbs[i % 10];
    // The verbs are told apart by their first two letters ("se", "sh", "st").
    s.prefixTyped.push_back(words[i].substr(0, lcp + 1) + " " + verb.substr(0, 2) + " arg");
    s.fullTyped.push_back(words[i] + " " + verb + " arg");
  }
  s.order.resize(200000);
  for (size_t& o : s.order) o = rng() % words.size();
}

using Clock = std::chrono::steady_clock;

double nsPerLine(Clock::time_point start, size_t lines) {
  std::chrono::duration<double, std::nano> took = Clock::now() - start;
  return took.count() / static_cast<double>(lines);
}

double shellPass(Size& s, const std::vector<std::string>& lines) {
  uiState.treeRoot = s.root;
  auto start = Clock::now();
  for (size_t o : s.order) {
    char* text = ::strdup(lines[o].c_str());
    commandNode* node = nullptr;
    int argc = 0, negated = 0;
    char* argv[kMaxTokens];
    if (debug_ui_tree_search_for_command(&text, 1, &node, &argc, argv, &negated) != UI_OK || argc != 1) {
      std::fprintf(stderr, "line '%s' did not resolve\n", lines[o].c_str());
      std::exit(1);
    }
    std::free(text);
  }
  double ns = nsPerLine(start, s.order.size());
  uiState.treeRoot = nullptr;
  return ns;
}

double peerPass(const Size& s, const std::vector<std::string>& lines) {
  size_t resolved = 0;
  auto start = Clock::now();
  for (size_t o : s.order) {
    char* text = ::strdup(lines[o].c_str());
    char* words[kMaxTokens];
    int count = 0;
    for (char* p = text; *p != '\0' && count < kMaxTokens;) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '\0') break;
      words[count++] = p;
      while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
      if (*p != '\0') *p++ = '\0';
    }
    if (count >= 2) {
      auto first = uniquePrefix(s.peer.first, words[0]);
      if (first != s.peer.first.end() && uniquePrefix(first->second, words[1]) != first->second.end()) ++resolved;
    }
    std::free(text);
  }
  double ns = nsPerLine(start, s.order.size());
  if (resolved != s.order.size()) {
    std::fprintf(stderr, "the peer did not resolve every line\n");
    std::exit(1);
  }
  return ns;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  if (rounds < 1) rounds = 1;
  std::vector<Size> sizes(3);
  sizes[0].commands = 100;
  sizes[1].commands = 10000;
  sizes[2].commands = 100000;
  std::mt19937 rng(6);
  for (Size& s : sizes) build(s, rng);

  // Each round visits the sizes in another order and alternates who goes first.
  for (int r = 0; r < rounds; ++r) {
    std::vector<Size*> visit = {&sizes[0], &sizes[1], &sizes[2]};
    std::shuffle(visit.begin(), visit.end(), rng);
    for (Size* s : visit) {
      if (r % 2 == 0) {
        s->shellPrefix.push_back(shellPass(*s, s->prefixTyped));
        s->peerPrefix.push_back(peerPass(*s, s->prefixTyped));
        s->shellFull.push_back(shellPass(*s, s->fullTyped));
        s->peerFull.push_back(peerPass(*s, s->fullTyped));
      } else {
        s->peerFull.push_back(peerPass(*s, s->fullTyped));
        s->shellFull.push_back(shellPass(*s, s->fullTyped));
        s->peerPrefix.push_back(peerPass(*s, s->prefixTyped));
        s->shellPrefix.push_back(shellPass(*s, s->prefixTyped));
      }
    }
  }

  std::printf("tarnel: resolving one typed line, ns per line (median of %d rounds)\n", rounds);
  std::printf("%10s | %10s %10s %8s | %10s %10s %8s\n", "commands", "prefix:", "peer", "ratio", "in full:", "peer",
              "ratio");
  for (const Size& s : sizes) {
    double sp = median(s.shellPrefix), pp = median(s.peerPrefix), sf = median(s.shellFull), pf = median(s.peerFull);
    std::printf("%10zu | %10.1f %10.1f %7.2fx | %10.1f %10.1f %7.2fx\n", s.commands, sp, pp, sp / pp, sf, pf, sf / pf);
  }
  auto growth = [&](std::vector<double> Size::*of) { return median(sizes[2].*of) / median(sizes[0].*of); };
  std::printf("growth 100 -> 100000 commands: prefix-typed shell %.2fx, peer %.2fx; typed in full shell %.2fx, "
              "peer %.2fx\n",
              growth(&Size::shellPrefix), growth(&Size::peerPrefix), growth(&Size::shellFull),
              growth(&Size::peerFull));
  for (Size& s : sizes) debug_ui_tree_destroy(&s.root);
  return 0;
}
