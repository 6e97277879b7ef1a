/*
 * Keeps a doubly linked list whose nodes belong to the caller; nothing is allocated or freed here.
 * A node's owner field records which list it is in, and the insert and remove calls check it
 * before touching any links. A node must therefore have a null owner before its first insertion.
 */
#include "zel/list.h"

#include <cerrno>

namespace zel {

int listInit(t_list* list) {
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
  return 0;
}

int listRemove(t_list* list, t_listNode* node) {
  // Removing a node that is in no list counts as success.
  if (node->owner == nullptr) return 0;
  if (node->owner != list) return EINVAL;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->last = node->prev;
  if (node->prev)
    node->prev->next = node->next;
  else
    list->first = node->next;
  // Only owner marks the node as free; its next and prev keep their old values until the next
  // insertion.
  node->owner = nullptr;
  list->count--;
  return 0;
}

int listAppend(t_list* list, t_listNode* node) {
  // A node already in this list stays where it is and is not moved to the end.
  if (node->owner == list) return 0;
  if (node->owner != nullptr) return EINVAL;
  node->next = nullptr;
  node->prev = list->last;
  if (list->last)
    list->last->next = node;
  else
    list->first = node;
  list->last = node;
  node->owner = list;
  list->count++;
  return 0;
}

int listPrepend(t_list* list, t_listNode* node) {
  if (node->owner == list) return 0;
  if (node->owner != nullptr) return EINVAL;
  node->prev = nullptr;
  node->next = list->first;
  if (list->first)
    list->first->prev = node;
  else
    list->last = node;
  list->first = node;
  node->owner = list;
  list->count++;
  return 0;
}

int listInsertBefore(t_list* list, t_listNode* pos, t_listNode* node) {
  if (pos == nullptr) return listPrepend(list, node);
  // This also refuses pos == node, because that node already has an owner.
  if (node->owner != nullptr || pos->owner != list) return EINVAL;
  node->next = pos;
  node->prev = pos->prev;
  if (pos->prev)
    pos->prev->next = node;
  else
    list->first = node;
  pos->prev = node;
  node->owner = list;
  list->count++;
  return 0;
}

t_listNode* listRemoveHead(t_list* list) {
  t_listNode* node = list->first;
  if (node == nullptr) return nullptr;
  list->first = node->next;
  if (list->first)
    list->first->prev = nullptr;
  else
    list->last = nullptr;
  node->owner = nullptr;
  list->count--;
  return node;
}

// Null can mean an empty list or a first node whose data is null.
void* listFirst(const t_list* list) { return list->first ? list->first->data : nullptr; }
void* listLast(const t_list* list) { return list->last ? list->last->data : nullptr; }

}  // namespace zel
