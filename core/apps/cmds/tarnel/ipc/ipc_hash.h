// A small string-keyed hash table with a fixed number of buckets and a limit on its
// entries; the shell keeps its handler connections in one. Not locked: its owner
// serialises every call.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console.h"

namespace tarnel {

template <class V>
struct hashNode {
  char* key;  // owned
  V* value;
  int hash;
  hashNode* next;
};

template <class V>
struct hashTable {
  uint32_t nbuckets;
  hashNode<V>** buckets;
  uint32_t count;
  uint32_t limit;
  int (*hash)(const char* key);  // negative: the key has no hash
  int (*compare)(const char* a, const char* b);  // nonzero when equal
  void (*release)(V* value);  // for each value left when the table is destroyed
};

template <class V>
hashTable<V>* hash_create(uint32_t nbuckets, int (*hash)(const char*), int (*compare)(const char*, const char*),
                          void (*release)(V*), uint32_t limit) {
  if (nbuckets == 0 || hash == nullptr || compare == nullptr) return nullptr;
  auto* t = new (std::nothrow) hashTable<V>{nbuckets, nullptr, 0, limit, hash, compare, release};
  if (t == nullptr) return nullptr;
  t->buckets = new (std::nothrow) hashNode<V>*[nbuckets]();
  if (t->buckets == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

template <class V>
int hash_compute(const hashTable<V>* t, const char* key) {
  return t != nullptr ? t->hash(key) : -1;
}

namespace detail {
template <class V>
hashNode<V>** hash_link(const hashTable<V>* t, const char* key) {
  int h = hash_compute(t, key);
  if (h < 0) return nullptr;
  hashNode<V>** link = &t->buckets[static_cast<uint32_t>(h) % t->nbuckets];
  for (; *link != nullptr; link = &(*link)->next)
    if ((*link)->hash == h && t->compare((*link)->key, key)) return link;
  return nullptr;
}
}  // namespace detail

template <class V>
V* hash_find(const hashTable<V>* t, const char* key) {
  hashNode<V>** link = detail::hash_link(t, key);
  return link != nullptr ? (*link)->value : nullptr;
}

// Stores a copy of the key with the value: 0, or -1 (no table, the key present
// already, the table full, no memory, or a key without hash).
template <class V>
int hash_insert(hashTable<V>* t, const char* key, V* value) {
  if (t == nullptr) return -1;
  if (detail::hash_link(t, key) != nullptr) {
    debug_ui_print("Duplicate Key %s\n", key);
    return -1;
  }
  if (t->count + 1 > t->limit) {
    debug_ui_print("Load Limit exceeded\n");
    return -1;
  }
  int h = hash_compute(t, key);
  if (h < 0) return -1;
  char* copy = ::strdup(key);
  auto* node = copy != nullptr ? new (std::nothrow) hashNode<V>{copy, value, h, nullptr} : nullptr;
  if (node == nullptr) {
    std::free(copy);
    return -1;
  }
  hashNode<V>** head = &t->buckets[static_cast<uint32_t>(h) % t->nbuckets];
  node->next = *head;
  *head = node;
  ++t->count;
  return 0;
}

// Unlinks the key's entry and frees its node and key: its value, or null.
template <class V>
V* hash_remove(hashTable<V>* t, const char* key) {
  hashNode<V>** link = detail::hash_link(t, key);
  if (link == nullptr) return nullptr;
  hashNode<V>* node = *link;
  *link = node->next;
  --t->count;
  V* value = node->value;
  std::free(node->key);
  delete node;
  return value;
}

// Frees every key, releases every value and frees the table; a null table is fine.
template <class V>
void hash_destroy(hashTable<V>* t) {
  if (t == nullptr) return;
  for (uint32_t b = 0; b < t->nbuckets; ++b) {
    while (hashNode<V>* node = t->buckets[b]) {
      t->buckets[b] = node->next;
      if (t->release != nullptr) t->release(node->value);
      std::free(node->key);
      delete node;
    }
  }
  delete[] t->buckets;
  delete t;
}

}  // namespace tarnel
