// The history list of lines typed at the terminal, and the vi-style line editor that
// recalls and changes them.
#pragma once
#include <cstdint>

namespace sh {

struct HistEntry {
  HistEntry* prev;  // older
  HistEntry* next;  // newer
  int32_t event;
  int32_t length;
  char text[256];
};

int addHistory(const char* line);
void setHistorySize(int size);
int historyEvent();
const HistEntry* historyOldest();
int historyCount();
void clearHistory();

// Runs the editor on the terminal; leaves the line in buffer (256 bytes) and returns
// its length. afterEsc: the line that brought the editor up ended in ESC, so a "[" and
// a letter that follow are the rest of an arrow key.
int editLine(char* buffer, bool afterEsc);

// The editor's building blocks over a working copy (null: nothing recalled).
int editInsertMode(HistEntry* copy, int position);
int editInsert(HistEntry* copy, int position, int c);
int editDelete(HistEntry* copy, int position, int key);

}  // namespace sh
