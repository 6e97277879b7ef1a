/*
 * Holds the typed lines in a linked list from oldest to newest, which the line editor walks
 * through prev and next. Adding a line recycles the oldest entry when the list is full, moves an
 * equal entry to the newest end, or allocates one. The event number counts added lines, not
 * entries.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/history.h"

namespace sh {
namespace {

HistEntry* g_oldest = nullptr;
HistEntry* g_newest = nullptr;
int g_count = 0;
int g_event = 0;
int g_size = 20;

void unlink(HistEntry* e) {
  if (e->prev) e->prev->next = e->next;
  else g_oldest = e->next;
  if (e->next) e->next->prev = e->prev;
  else g_newest = e->prev;
  e->prev = e->next = nullptr;
}

void append(HistEntry* e) {
  e->prev = g_newest;
  e->next = nullptr;
  if (g_newest) g_newest->next = e;
  else g_oldest = e;
  g_newest = e;
}

void store(HistEntry* e, const char* line) {
  size_t n = std::strlen(line);
  // The cut leaves room for the terminator in the 256-byte text.
  if (n > 255) n = 255;
  std::memcpy(e->text, line, n);
  e->text[n] = '\0';
  e->length = static_cast<int32_t>(n);
  e->event = g_event;
}

}  // namespace

void resetHistoryCursor();

int addHistory(const char* line) {
  ++g_event;
  // The editor's cursor points into this list, whose entries are about to be moved or rewritten.
  resetHistoryCursor();
  // A full list is not searched for duplicates, and since the entry is reused g_count stays the
  // same.
  if (g_count >= g_size && g_oldest != nullptr) {
    HistEntry* e = g_oldest;
    unlink(e);
    append(e);
    store(e, line);
    return 0;
  }
  size_t n = std::strlen(line);
  if (n > 255) n = 255;
  for (HistEntry* e = g_oldest; e != nullptr; e = e->next) {
    if (static_cast<size_t>(e->length) != n || std::memcmp(e->text, line, n) != 0) continue;
    // A repeated newest line keeps its entry and earlier event number, though g_event has moved
    // on.
    if (e == g_newest) return 0;
    unlink(e);
    append(e);
    store(e, line);
    return 0;
  }
  HistEntry* e = static_cast<HistEntry*>(std::calloc(1, sizeof(HistEntry)));
  if (e == nullptr) {
    std::fputs("sh: cannot get memory\n", stdout);
    return 0;
  }
  ++g_count;
  append(e);
  store(e, line);
  return 0;
}

// At least one entry is kept, so the newest line is never lost.
void setHistorySize(int size) { g_size = size < 1 ? 1 : size; }
int historyEvent() { return g_event; }
const HistEntry* historyOldest() { return g_oldest; }
int historyCount() { return g_count; }

void clearHistory() {
  while (g_oldest) {
    HistEntry* e = g_oldest;
    unlink(e);
    std::free(e);
  }
  g_count = 0;
  g_event = 0;
  resetHistoryCursor();
}

HistEntry* historyNewest() { return g_newest; }

}  // namespace sh
