// The connection table's hash table: its hash, its limit and duplicate refusal, and
// who frees what.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "ipc.h"
#include "ipc_hash.h"

namespace {

using namespace tarnel;
using tarnel_test::captureStdout;

struct Value {
  int id;
};
std::vector<int> g_released;
void releaseValue(Value* v) { g_released.push_back(v->id); }

class IpcHash : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    t = hash_create<Value>(kIpcBuckets, ipc_hash_key, ipc_compare_key, releaseValue, 3);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override { hash_destroy(t); }
  hashTable<Value>* t = nullptr;
  Value a{1}, b{2}, c{3}, d{4};
};

TEST(IpcHashKey, SumOfPositionTimesUnsignedCharacter) {
  EXPECT_EQ(ipc_hash_key("ab"), 293);
  EXPECT_EQ(static_cast<uint32_t>(ipc_hash_key("ab")) % kIpcBuckets, 13u);
  EXPECT_EQ(ipc_hash_key("\xe9"), 233);  // not a negative char
  EXPECT_EQ(ipc_hash_key("a\xff"), 97 + 2 * 255);
  EXPECT_EQ(ipc_hash_key(""), 0);
  EXPECT_EQ(ipc_hash_key(nullptr), -1);
  EXPECT_EQ(ipc_compare_key("x", "x"), 1);
  EXPECT_EQ(ipc_compare_key("x", "y"), 0);
  EXPECT_EQ(ipc_compare_key(nullptr, "x"), 0);
}

TEST_F(IpcHash, InsertFindRemove) {
  // "ab" and "ca" share the hash 293, "al" (313) only the bucket: the hash and then
  // the key itself decide.
  ASSERT_EQ(ipc_hash_key("ca"), 293);
  ASSERT_EQ(ipc_hash_key("al"), 313);
  EXPECT_EQ(hash_insert(t, "ab", &a), 0);
  EXPECT_EQ(hash_insert(t, "ca", &b), 0);
  EXPECT_EQ(hash_insert(t, "al", &c), 0);
  EXPECT_EQ(hash_find(t, "ab"), &a);
  EXPECT_EQ(hash_find(t, "ca"), &b);
  EXPECT_EQ(hash_find(t, "al"), &c);
  EXPECT_EQ(hash_find(t, "ba"), nullptr);
  EXPECT_EQ(hash_find(t, nullptr), nullptr);
  EXPECT_EQ(t->count, 3u);

  EXPECT_EQ(hash_remove(t, "ab"), &a);
  EXPECT_EQ(hash_remove(t, "ab"), nullptr);
  EXPECT_EQ(hash_find(t, "ab"), nullptr);
  EXPECT_EQ(hash_find(t, "ca"), &b);
  EXPECT_EQ(hash_find(t, "al"), &c);
  EXPECT_EQ(t->count, 2u);
  EXPECT_TRUE(g_released.empty());  // removing hands the value back, unreleased
}

TEST_F(IpcHash, DuplicatesAndTheLimitAreRefused) {
  EXPECT_EQ(hash_insert(t, nullptr, &d), -1);
  ASSERT_EQ(hash_insert(t, "k1", &a), 0);
  std::string out = captureStdout([&] { EXPECT_EQ(hash_insert(t, "k1", &b), -1); });
  EXPECT_EQ(out, "Duplicate Key k1\n");
  ASSERT_EQ(hash_insert(t, "k2", &b), 0);
  ASSERT_EQ(hash_insert(t, "k3", &c), 0);
  out = captureStdout([&] { EXPECT_EQ(hash_insert(t, "k4", &d), -1); });
  EXPECT_EQ(out, "Load Limit exceeded\n");
  EXPECT_EQ(t->count, 3u);
  EXPECT_EQ(hash_find(t, "k1"), &a);
  // Room again once one has gone.
  hash_remove(t, "k2");
  EXPECT_EQ(hash_insert(t, "k4", &d), 0);
}

TEST_F(IpcHash, DestroyReleasesEveryValueOnce) {
  hash_insert(t, "k1", &a);
  hash_insert(t, "k2", &b);
  hash_remove(t, "k2");
  hash_insert(t, "k3", &c);
  hash_destroy(t);
  t = nullptr;
  std::sort(g_released.begin(), g_released.end());
  EXPECT_EQ(g_released, (std::vector<int>{1, 3}));
}

// Before the table exists every look-up finds nothing and every insertion fails.
TEST(IpcHashNone, NoTable) {
  hashTable<Value>* none = nullptr;
  Value v{1};
  EXPECT_EQ(hash_compute(none, "x"), -1);
  EXPECT_EQ(hash_find(none, "x"), nullptr);
  EXPECT_EQ(hash_insert(none, "x", &v), -1);
  EXPECT_EQ(hash_remove(none, "x"), nullptr);
  hash_destroy(none);
}

}  // namespace
