// The AVL level: exact shapes of insertion and deletion, the post-order walk with its
// stop rule, and the invariants over a long random run on a real word list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "avl.h"
#include "cmdtext.h"
#include "console_capture.h"

namespace {

using namespace tarnel;

struct TNode {
  TNode* left = nullptr;
  TNode* right = nullptr;
  int balance = 0;
  std::string key;
};

int cmp(const TNode* a, const TNode* b) {
  int c = compareNoCase(a->key.c_str(), b->key.c_str());
  return c < 0 ? AVL_BEFORE : c == 0 ? AVL_EQUAL : AVL_AFTER;
}

// The tree as text: key(left,right), with the balance after a colon where not 0.
std::string shape(const TNode* n) {
  if (n == nullptr) return "";
  std::string s = n->key;
  if (n->balance != 0) s += n->balance > 0 ? ":+" : ":-";
  if (n->left != nullptr || n->right != nullptr) s += "(" + shape(n->left) + "," + shape(n->right) + ")";
  return s;
}

// Height, after checking order and balance of every node; -1 when broken.
int checked(const TNode* n, const TNode* lo, const TNode* hi) {
  if (n == nullptr) return 0;
  if ((lo != nullptr && cmp(n, lo) != AVL_AFTER) || (hi != nullptr && cmp(n, hi) != AVL_BEFORE)) return -1;
  int l = checked(n->left, lo, n), r = checked(n->right, n, hi);
  if (l < 0 || r < 0 || r - l != n->balance || n->balance < -1 || n->balance > 1) return -1;
  return std::max(l, r) + 1;
}

struct Level {
  std::vector<std::unique_ptr<TNode>> nodes;
  TNode* root = nullptr;
  int height = 0;

  TNode* add(const std::string& key) {
    nodes.push_back(std::make_unique<TNode>());
    nodes.back()->key = key;
    int grew = 0;
    TNode* placed = avl_insert(&root, nodes.back().get(), &grew, cmp);
    height += grew;
    return placed;
  }
  TNode* remove(const std::string& key, int* shrunk = nullptr) {
    TNode k;
    k.key = key;
    int s = 0;
    TNode* gone = avl_delete(&root, &k, &s, cmp);
    height -= s;
    if (shrunk != nullptr) *shrunk = s;
    return gone;
  }
};

TEST(Avl, InsertionShapes) {
  struct Case {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      {{"a", "b", "c"}, "b(a,c)"},                            // single rotation
      {{"c", "a", "b"}, "b(a,c)"},                            // double rotation
      {{"a", "b", "c", "d", "e", "f", "g"}, "d(b(a,c),f(e,g))"},  // sorted input, height 3
      {{"B", "a", "C"}, "B(a,C)"},                            // order ignores letter case
      {{"m", "f", "t", "c", "h", "g"}, "h(f(c,g),m:+(,t))"},
  };
  for (const Case& c : cases) {
    Level level;
    for (const std::string& k : c.keys) ASSERT_NE(level.add(k), nullptr) << k;
    EXPECT_EQ(shape(level.root), c.want);
    EXPECT_EQ(checked(level.root, nullptr, nullptr), level.height);
  }
  Level level;
  level.add("Show");
  EXPECT_EQ(level.add("sHOW"), nullptr);  // equal ignoring case: refused, nothing changes
  EXPECT_EQ(shape(level.root), "Show");
}

TEST(Avl, DeletionShapes) {
  struct Case {
    std::vector<std::string> keys;
    std::string remove;
    std::string want;
    int shrunk;
  } cases[] = {
      // Two children: the in-order predecessor takes the node's place.
      {{"d", "b", "f", "a", "c", "e", "g"}, "d", "c(b:-(a,),f(e,g))", 0},
      // Right child of balance 0: single rotation, the height stays.
      {{"b", "a", "d", "c", "e"}, "a", "d:-(b:+(,c),e)", 0},
      // Right child of balance +1: single rotation, the height shrinks.
      {{"b", "a", "c", "d"}, "a", "c(b,d)", 1},
      // Right child of balance -1: double rotation.
      {{"b", "a", "d", "c"}, "a", "c(b,d)", 1},
      {{"b", "a", "c"}, "x", "b(a,c)", 0},
  };
  for (const Case& c : cases) {
    Level level;
    for (const std::string& k : c.keys) level.add(k);
    int shrunk = -1;
    TNode* gone = level.remove(c.remove, &shrunk);
    if (c.remove == "x") {
      EXPECT_EQ(gone, nullptr);
    } else {
      ASSERT_NE(gone, nullptr);
      EXPECT_EQ(gone->key, c.remove);
      EXPECT_EQ(gone->left, nullptr);
      EXPECT_EQ(gone->right, nullptr);
      EXPECT_EQ(gone->balance, 0);
    }
    EXPECT_EQ(shape(level.root), c.want) << "removing " << c.remove;
    EXPECT_EQ(shrunk, c.shrunk) << "removing " << c.remove;
  }
}

TEST(Avl, PostOrderWalkAndItsStop) {
  Level level;
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g"}) level.add(k);
  std::string seen;
  auto all = [&](TNode* n) {
    seen += n->key;
    return 1;
  };
  EXPECT_EQ(avl_walk(level.root, all), 1);
  EXPECT_EQ(seen, "acbegfd");

  // Stopping at c still visits the nodes above it (b, then d), nothing else.
  seen.clear();
  auto stopAtC = [&](TNode* n) {
    seen += n->key;
    return n->key == "c" ? 0 : 1;
  };
  EXPECT_EQ(avl_walk(level.root, stopAtC), 0);
  EXPECT_EQ(seen, "acbd");
}

TEST(Avl, NeighboursNamesAndDump) {
  Level level;
  for (const char* k : {"b", "d", "f"}) level.add(k);
  TNode key;
  key.key = "c";
  EXPECT_EQ(avl_next(level.root, &key, cmp)->key, "d");
  EXPECT_EQ(avl_prev(level.root, &key, cmp)->key, "b");
  key.key = "d";
  EXPECT_EQ(avl_find(level.root, &key, cmp)->key, "d");
  EXPECT_EQ(avl_next(level.root, &key, cmp)->key, "f");
  key.key = "z";
  EXPECT_EQ(avl_next(level.root, &key, cmp), nullptr);
  EXPECT_EQ(avl_find(level.root, &key, cmp), nullptr);
  EXPECT_EQ(avl_first(level.root)->key, "b");
  EXPECT_EQ(avl_last(level.root)->key, "f");

  EXPECT_STREQ(avl_balance_name(-1), "Left heavy");
  EXPECT_STREQ(avl_balance_name(0), "Balanced");
  EXPECT_STREQ(avl_balance_name(1), "Right heavy");
  EXPECT_STREQ(avl_balance_name(2), "Confused");

  std::string dump = tarnel_test::captureStdout([&] { avl_dump(level.root, cmp); });
  const std::string header = "\nNode     Left     Right    Balance";
  ASSERT_TRUE(dump.starts_with(header)) << dump;
  std::regex row("\n *[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ Balanced");
  std::string rest = dump.substr(header.size());
  int rows = 0;
  for (std::sregex_iterator it(rest.begin(), rest.end(), row), end; it != end; ++it) ++rows;
  EXPECT_EQ(rows, 3) << dump;
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4);
}

// Every word of a real word list inserted and then deleted in random order; order,
// balances and the grew/shrunk answers are checked along the way.
TEST(Avl, InvariantsOverAWordList) {
  std::ifstream in("/usr/share/dict/words");
  ASSERT_TRUE(in) << "the word list /usr/share/dict/words is missing (wamerican; scripts/deps.sh installs it)";
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) words.push_back(w);
  ASSERT_GT(words.size(), 50000u);
  std::mt19937 rng(6);
  std::shuffle(words.begin(), words.end(), rng);

  Level level;
  std::set<std::string> folded;  // the keys the level should hold, in lower case
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  size_t ops = 0;
  for (const std::string& w : words) {
    bool fresh = folded.insert(lower(w)).second;
    ASSERT_EQ(level.add(w) != nullptr, fresh) << w;
    if (++ops % 5000 == 0) {
      ASSERT_EQ(checked(level.root, nullptr, nullptr), level.height) << "after " << ops;
    }
  }
  ASSERT_EQ(checked(level.root, nullptr, nullptr), level.height);

  std::shuffle(words.begin(), words.end(), rng);
  for (const std::string& w : words) {
    bool present = folded.erase(lower(w)) == 1;
    TNode* gone = level.remove(w);
    ASSERT_EQ(gone != nullptr, present) << w;
    if (gone != nullptr) {
      ASSERT_EQ(lower(gone->key), lower(w));
    }
    if (++ops % 5000 == 0) {
      ASSERT_EQ(checked(level.root, nullptr, nullptr), level.height) << "after " << ops;
      TNode probe;
      probe.key = *folded.begin();
      ASSERT_NE(avl_find(level.root, &probe, cmp), nullptr);
    }
  }
  EXPECT_EQ(level.root, nullptr);
  EXPECT_EQ(level.height, 0);
}

}  // namespace
