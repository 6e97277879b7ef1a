// How the cost of resolving one typed line grows with the number of registered
// commands: lines typed with the shortest unique prefix of each word (as users type)
// and typed in full, against trees of 100, 10,000 and 100,000 commands. The ratio of
// the largest tree to the smallest should stay near the logarithmic growth of a
// balanced tree (log2 100000 / log2 100 = 2.5), far from the linear 1000. On a real
// machine a tree of 100,000 nodes no longer fits the caches, so the peer measured in
// the same run is a standard balanced tree (std::set, case-insensitive) looking up the
// same first words: its ratio is what the memory of this machine adds to log growth.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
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

struct Tree {
  std::vector<std::string> prefixTyped, fullTyped, words;
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return compareNoCase(a.c_str(), b.c_str()) < 0; }
};

// N commands "<word> <verb>": N distinct random words over 10 verbs, so the first level
// holds N words and the second 10; each typed line adds an argument.
Tree build(size_t n, std::mt19937& rng) {
  std::vector<std::string> words;
  while (words.size() < n) {
    // No word begins with "n" or "u": a typed "no" or "u..." is a negation.
    std::string w(1, "abcdefghijklmopqrstvwxyz"[rng() % 24]);
    for (int k = 1; k < 8; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  static const char* const verbs[] = {"show", "set", "clear", "dump", "trace", "reset", "list", "stat", "load", "test"};
  Tree t;
  for (size_t i = 0; i < words.size(); ++i) {
    const char* verb = verbs[i % 10];
    std::string cmd = words[i] + " " + verb;
    if (debug_ui_register_command(cmd.data(), nullptr, nullptr, nullptr, noop, nullptr) != UI_OK) std::abort();
  }
  for (size_t i = 0; i < words.size(); ++i) {
    size_t lcp = 0;
    if (i > 0) lcp = std::max(lcp, commonPrefix(words[i], words[i - 1]));
    if (i + 1 < words.size()) lcp = std::max(lcp, commonPrefix(words[i], words[i + 1]));
    std::string verb = verbs[i % 10];
    // The verbs are told apart by their first two letters ("se", "sh", "st").
    t.prefixTyped.push_back(words[i].substr(0, lcp + 1) + " " + verb.substr(0, 2) + " arg");
    t.fullTyped.push_back(words[i] + " " + verb + " arg");
  }
  t.words = words;
  return t;
}

// Nanoseconds per line, the best of a few passes over the lines in a random order.
double perLine(const std::vector<std::string>& lines, std::mt19937& rng) {
  std::vector<size_t> order(200000);
  for (size_t& o : order) o = rng() % lines.size();
  double best = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (size_t o : order) {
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
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / static_cast<double>(order.size()));
  }
  return best;
}

// The peer: nanoseconds per look-up of a word in a std::set of the same words.
double perLookup(const std::vector<std::string>& words, std::mt19937& rng) {
  std::set<std::string, CaseLess> set(words.begin(), words.end());
  std::vector<size_t> order(200000);
  for (size_t& o : order) o = rng() % words.size();
  double best = 1e30;
  size_t found = 0;
  for (int pass = 0; pass < 3; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (size_t o : order) found += set.count(words[o]);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / static_cast<double>(order.size()));
  }
  if (found != 3 * order.size()) std::abort();
  return best;
}

}  // namespace

int main() {
  const size_t sizes[] = {100, 10000, 100000};
  double prefix[3], full[3], peer[3];
  std::mt19937 rng(6);
  std::printf("tarnel: resolving one typed line (ns per line)\n");
  std::printf("%10s %16s %16s %16s\n", "commands", "prefix-typed", "typed in full", "std::set peer");
  for (int i = 0; i < 3; ++i) {
    Tree t = build(sizes[i], rng);
    prefix[i] = perLine(t.prefixTyped, rng);
    full[i] = perLine(t.fullTyped, rng);
    peer[i] = perLookup(t.words, rng);
    std::printf("%10zu %16.1f %16.1f %16.1f\n", sizes[i], prefix[i], full[i], peer[i]);
    std::fflush(stdout);
    debug_ui_tree_destroy(&uiState.treeRoot);
  }
  std::printf("ratio 100000 / 100 commands: prefix-typed %.2fx, typed in full %.2fx, std::set peer %.2fx "
              "(logarithmic growth %.2fx, linear 1000x)\n",
              prefix[2] / prefix[0], full[2] / full[0], peer[2] / peer[0], std::log2(100000.0) / std::log2(100.0));
  return 0;
}
