#include <gtest/gtest.h>
#include <string>

#include "zel/list.h"

namespace {

using namespace zel;

// The list read front to back and back to front, checking links, owners and count.
std::string order(const t_list& l) {
  std::string fwd, back;
  uint32_t n = 0;
  for (t_listNode* p = l.first; p; p = p->next, ++n) {
    EXPECT_EQ(p->owner, &l);
    fwd += *static_cast<const char*>(p->data);
  }
  for (t_listNode* p = l.last; p; p = p->prev) back.insert(back.begin(), *static_cast<const char*>(p->data));
  EXPECT_EQ(fwd, back);
  EXPECT_EQ(n, l.count);
  return fwd;
}

struct Nodes {
  char names[5] = {'a', 'b', 'c', 'd', 'e'};
  t_listNode n[5] = {};
  Nodes() {
    for (int i = 0; i < 5; ++i) n[i].data = &names[i];
  }
};

TEST(List, Operations) {
  Nodes x;
  t_list l, other;
  listInit(&l);
  listInit(&other);
  EXPECT_EQ(listFirst(&l), nullptr);
  EXPECT_EQ(listLast(&l), nullptr);
  EXPECT_EQ(listRemoveHead(&l), nullptr);
  EXPECT_EQ(l.count, 0u);

  EXPECT_EQ(listAppend(&l, &x.n[1]), 0);
  EXPECT_EQ(listPrepend(&l, &x.n[0]), 0);
  EXPECT_EQ(listAppend(&l, &x.n[3]), 0);
  EXPECT_EQ(listInsertBefore(&l, &x.n[3], &x.n[2]), 0);
  EXPECT_EQ(order(l), "abcd");
  EXPECT_EQ(*static_cast<char*>(listFirst(&l)), 'a');
  EXPECT_EQ(*static_cast<char*>(listLast(&l)), 'd');

  // Already on this list: append and prepend do nothing, insert-before refuses.
  EXPECT_EQ(listAppend(&l, &x.n[1]), 0);
  EXPECT_EQ(listPrepend(&l, &x.n[2]), 0);
  EXPECT_EQ(listInsertBefore(&l, &x.n[0], &x.n[3]), 22);
  EXPECT_EQ(order(l), "abcd");

  // On another list: refused everywhere.
  EXPECT_EQ(listAppend(&other, &x.n[4]), 0);
  EXPECT_EQ(listAppend(&l, &x.n[4]), 22);
  EXPECT_EQ(listPrepend(&l, &x.n[4]), 22);
  EXPECT_EQ(listRemove(&l, &x.n[4]), 22);
  EXPECT_EQ(listInsertBefore(&l, &x.n[4], &x.n[4]), 22);
  EXPECT_EQ(listRemove(&other, &x.n[4]), 0);
  EXPECT_EQ(listInsertBefore(&l, &x.n[4], &x.n[4]), 22);  // position not on this list
  // A position of NULL is a prepend, with the prepend's own result.
  EXPECT_EQ(listInsertBefore(&l, nullptr, &x.n[4]), 0);
  EXPECT_EQ(order(l), "eabcd");
  EXPECT_EQ(listInsertBefore(&l, nullptr, &x.n[4]), 0);  // already first on this list
  EXPECT_EQ(listAppend(&other, &x.n[4]), 22);

  EXPECT_EQ(listRemove(&l, &x.n[2]), 0);  // middle
  EXPECT_EQ(listRemove(&l, &x.n[3]), 0);  // last
  EXPECT_EQ(listRemove(&l, &x.n[3]), 0);  // on no list: nothing happens
  EXPECT_EQ(order(l), "eab");
  EXPECT_EQ(x.n[3].owner, nullptr);

  t_listNode* h = listRemoveHead(&l);
  EXPECT_EQ(h, &x.n[4]);
  EXPECT_EQ(h->owner, nullptr);
  EXPECT_EQ(order(l), "ab");
  listRemoveHead(&l);
  listRemoveHead(&l);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.last, nullptr);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(listRemoveHead(&l), nullptr);
  EXPECT_EQ(l.count, 0u);
}

}  // namespace
