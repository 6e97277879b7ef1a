// Doubly linked list primitives with an owner pointer on every node. The caller owns
// the list and serialises access. Results: 0, or 22 (EINVAL) for misuse.
#pragma once
#include <cstdint>

namespace zel {

struct t_list;

struct t_listNode {
  t_listNode* next;
  t_listNode* prev;
  void* data;
  t_list* owner;  // set exactly while the node is linked
};

struct t_list {
  t_listNode* first;
  t_listNode* last;
  uint32_t count;
};

int listInit(t_list* list);
int listRemove(t_list* list, t_listNode* node);
int listAppend(t_list* list, t_listNode* node);
int listPrepend(t_list* list, t_listNode* node);
// pos NULL prepends and returns what the prepend returns.
int listInsertBefore(t_list* list, t_listNode* pos, t_listNode* node);
t_listNode* listRemoveHead(t_list* list);
void* listFirst(const t_list* list);
void* listLast(const t_list* list);

}  // namespace zel
