// The AVL tree behind every level of the command tree, generic over a node type with
// `left`, `right` (N*) and `balance` (int: height of the right subtree minus height of
// the left), ordered by a compare function that returns 0 when a sorts before b, 1 when
// they are equal and 2 when a sorts after b.
//
// Insertion and deletion rebalance on the way back up and say whether the subtree's
// height changed; deletion of a node with two children puts its in-order predecessor
// in its place. Walks are post-order and recursive (no allocation; the depth is the
// height of one level).
#pragma once
#include <cinttypes>
#include <cstdint>

#include "console.h"

namespace tarnel {

constexpr int AVL_BEFORE = 0, AVL_EQUAL = 1, AVL_AFTER = 2;

template <class N>
using avlCompare = int (*)(const N* a, const N* b);

namespace avl_detail {

// The left subtree of *link grew by one: fix the balance, rotating at -2.
template <class N>
void grewLeft(N** link, int* grew) {
  N* node = *link;
  if (node->balance == 1) {
    node->balance = 0;
    *grew = 0;
  } else if (node->balance == 0) {
    node->balance = -1;
  } else {
    N* l = node->left;
    if (l->balance == -1) {
      node->left = l->right;
      l->right = node;
      node->balance = 0;
      *link = l;
    } else {
      N* g = l->right;
      l->right = g->left;
      g->left = l;
      node->left = g->right;
      g->right = node;
      node->balance = g->balance == -1 ? 1 : 0;
      l->balance = g->balance == 1 ? -1 : 0;
      *link = g;
    }
    (*link)->balance = 0;
    *grew = 0;
  }
}

template <class N>
void grewRight(N** link, int* grew) {
  N* node = *link;
  if (node->balance == -1) {
    node->balance = 0;
    *grew = 0;
  } else if (node->balance == 0) {
    node->balance = 1;
  } else {
    N* r = node->right;
    if (r->balance == 1) {
      node->right = r->left;
      r->left = node;
      node->balance = 0;
      *link = r;
    } else {
      N* g = r->left;
      r->left = g->right;
      g->right = r;
      node->right = g->left;
      g->left = node;
      node->balance = g->balance == 1 ? -1 : 0;
      r->balance = g->balance == -1 ? 1 : 0;
      *link = g;
    }
    (*link)->balance = 0;
    *grew = 0;
  }
}

// The left subtree of *link lost one level of height.
template <class N>
void shrankLeft(N** link, int* shrunk) {
  N* node = *link;
  if (node->balance == -1) {
    node->balance = 0;
  } else if (node->balance == 0) {
    node->balance = 1;
    *shrunk = 0;
  } else {
    N* r = node->right;
    if (r->balance >= 0) {
      node->right = r->left;
      r->left = node;
      *link = r;
      if (r->balance == 0) {
        r->balance = -1;  // the node keeps +1; the height is unchanged
        *shrunk = 0;
      } else {
        r->balance = 0;
        node->balance = 0;
      }
    } else {
      N* g = r->left;
      r->left = g->right;
      g->right = r;
      node->right = g->left;
      g->left = node;
      node->balance = g->balance == 1 ? -1 : 0;
      r->balance = g->balance == -1 ? 1 : 0;
      g->balance = 0;
      *link = g;
    }
  }
}

template <class N>
void shrankRight(N** link, int* shrunk) {
  N* node = *link;
  if (node->balance == 1) {
    node->balance = 0;
  } else if (node->balance == 0) {
    node->balance = -1;
    *shrunk = 0;
  } else {
    N* l = node->left;
    if (l->balance <= 0) {
      node->left = l->right;
      l->right = node;
      *link = l;
      if (l->balance == 0) {
        l->balance = 1;
        *shrunk = 0;
      } else {
        l->balance = 0;
        node->balance = 0;
      }
    } else {
      N* g = l->right;
      l->right = g->left;
      g->left = l;
      node->left = g->right;
      g->right = node;
      node->balance = g->balance == -1 ? 1 : 0;
      l->balance = g->balance == 1 ? -1 : 0;
      g->balance = 0;
      *link = g;
    }
  }
}

// Unlinks the rightmost node below *link, rebalancing the path to it.
template <class N>
N* unlinkLast(N** link, int* shrunk) {
  N* node = *link;
  if (node->right != nullptr) {
    N* last = unlinkLast(&node->right, shrunk);
    if (*shrunk) shrankRight(link, shrunk);
    return last;
  }
  *link = node->left;
  *shrunk = 1;
  return node;
}

}  // namespace avl_detail

// Inserts node; the node, or null when an equal key is present (nothing changes).
template <class N>
N* avl_insert(N** link, N* node, int* grew, avlCompare<N> compare) {
  N* cur = *link;
  if (cur == nullptr) {
    node->left = node->right = nullptr;
    node->balance = 0;
    *link = node;
    *grew = 1;
    return node;
  }
  int c = compare(node, cur);
  N* placed = nullptr;
  if (c == AVL_BEFORE) {
    placed = avl_insert(&cur->left, node, grew, compare);
    if (placed != nullptr && *grew) avl_detail::grewLeft(link, grew);
  } else if (c == AVL_AFTER) {
    placed = avl_insert(&cur->right, node, grew, compare);
    if (placed != nullptr && *grew) avl_detail::grewRight(link, grew);
  } else {
    *grew = 0;
  }
  return placed;
}

// Removes the node equal to key; the removed node (links and balance cleared) or null.
template <class N>
N* avl_delete(N** link, const N* key, int* shrunk, avlCompare<N> compare) {
  N* cur = *link;
  if (cur == nullptr) {
    *shrunk = 0;
    return nullptr;
  }
  int c = compare(key, cur);
  if (c == AVL_BEFORE) {
    N* gone = avl_delete(&cur->left, key, shrunk, compare);
    if (gone != nullptr && *shrunk) avl_detail::shrankLeft(link, shrunk);
    return gone;
  }
  if (c == AVL_AFTER) {
    N* gone = avl_delete(&cur->right, key, shrunk, compare);
    if (gone != nullptr && *shrunk) avl_detail::shrankRight(link, shrunk);
    return gone;
  }
  if (c != AVL_EQUAL) {
    *shrunk = 0;
    return nullptr;
  }
  if (cur->right == nullptr) {
    *link = cur->left;
    *shrunk = 1;
  } else if (cur->left == nullptr) {
    *link = cur->right;
    *shrunk = 1;
  } else {
    N* pred = avl_detail::unlinkLast(&cur->left, shrunk);
    pred->left = cur->left;
    pred->right = cur->right;
    pred->balance = cur->balance;
    *link = pred;
    if (*shrunk) avl_detail::shrankLeft(link, shrunk);
  }
  cur->left = cur->right = nullptr;
  cur->balance = 0;
  return cur;
}

template <class N>
N* avl_find(N* root, const N* key, avlCompare<N> compare) {
  while (root != nullptr) {
    int c = compare(root, key);
    if (c == AVL_EQUAL) return root;
    if (c == AVL_BEFORE) root = root->right;
    else if (c == AVL_AFTER) root = root->left;
    else return nullptr;
  }
  return nullptr;
}

// Post-order walk: left subtree, right subtree, node. visit(node) returning 0 stops
// the walk; the nodes above the stop are still visited once (their result ignored)
// and their remaining subtrees skipped. 1 when complete, 0 when stopped.
template <class N, class Visit>
int avl_walk(N* node, Visit& visit) {
  if (node == nullptr) return 1;
  if (!avl_walk(node->left, visit) || !avl_walk(node->right, visit)) {
    visit(node);
    return 0;
  }
  return visit(node) ? 1 : 0;
}

template <class N>
N* avl_first(N* root) {
  if (root != nullptr)
    while (root->left != nullptr) root = root->left;
  return root;
}

template <class N>
N* avl_last(N* root) {
  if (root != nullptr)
    while (root->right != nullptr) root = root->right;
  return root;
}

// The nearest node that sorts after key (avl_next) or before it (avl_prev), or null.
template <class N>
N* avl_next(N* root, const N* key, avlCompare<N> compare) {
  N* best = nullptr;
  while (root != nullptr) {
    if (compare(root, key) == AVL_AFTER) {
      best = root;
      root = root->left;
    } else {
      root = root->right;
    }
  }
  return best;
}

template <class N>
N* avl_prev(N* root, const N* key, avlCompare<N> compare) {
  N* best = nullptr;
  while (root != nullptr) {
    if (compare(root, key) == AVL_BEFORE) {
      best = root;
      root = root->right;
    } else {
      root = root->left;
    }
  }
  return best;
}

inline const char* avl_balance_name(int balance) {
  switch (balance) {
    case -1: return "Left heavy";
    case 0: return "Balanced";
    case 1: return "Right heavy";
    default: return "Confused";
  }
}

// One line per node in key order: node, left, right (addresses) and balance.
template <class N>
void avl_dump(N* root, avlCompare<N> compare) {
  debug_ui_print("\nNode     Left     Right    Balance");
  for (N* n = avl_first(root); n != nullptr; n = avl_next(root, n, compare))
    debug_ui_print("\n%8" PRIxPTR " %8" PRIxPTR " %8" PRIxPTR " %s", reinterpret_cast<uintptr_t>(n),
                   reinterpret_cast<uintptr_t>(n->left), reinterpret_cast<uintptr_t>(n->right),
                   avl_balance_name(n->balance));
}

}  // namespace tarnel
