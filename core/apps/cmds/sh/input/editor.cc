#include <cctype>
#include <cstdio>
#include <cstring>
#include <termios.h>

#include "input/history.h"
#include "input/keys.h"
#include "term/term.h"

namespace sh {

HistEntry* historyNewest();

namespace {

constexpr int kEsc = 0x1B;

const HistEntry* g_cursor = nullptr;
bool g_insertEndedByEsc = false;

struct Editor {
  int position = 0;
  bool haveCopy = false;
  HistEntry copy{};
};

void show(Editor& ed, const HistEntry* e) {
  if (g_cursor != nullptr) {
    termLeft(ed.position);
    termClearEol();
  }
  std::printf("%s\b", e->text);
  g_cursor = e;
  ed.copy = *e;
  ed.haveCopy = true;
  ed.position = e->length - 1;
}

void older(Editor& ed) {
  if (g_cursor == nullptr) {
    if (const HistEntry* n = historyNewest()) show(ed, n);
  } else if (g_cursor->prev != nullptr) {
    show(ed, g_cursor->prev);
  }
}

void newer(Editor& ed) {
  if (g_cursor == nullptr) return;
  if (g_cursor->next != nullptr) {
    show(ed, g_cursor->next);
    return;
  }
  termLeft(ed.position);
  termClearEol();
  g_cursor = nullptr;
  ed.position = 0;
  ed.haveCopy = false;
}

void left(Editor& ed) {
  if (g_cursor != nullptr && ed.position > 0) {
    termLeft(1);
    --ed.position;
  }
}

void right(Editor& ed) {
  if (ed.haveCopy && ed.position < ed.copy.length - 1) {
    termRight(1);
    ++ed.position;
  }
}

bool printable(int c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; }

}  // namespace

void resetHistoryCursor() { g_cursor = nullptr; }

int editInsert(HistEntry* copy, int position, int c) {
  // The text holds 255 characters; a key past that is refused.
  if (copy == nullptr || copy->length >= 255) return position;
  termRight(copy->length - position);
  for (int i = copy->length - 1; i >= position; --i) {
    copy->text[i + 1] = copy->text[i];
    std::putchar(copy->text[i + 1]);
    std::fputs("\b\b", stdout);
  }
  copy->text[position] = static_cast<char>(c);
  std::putchar(c);
  ++position;
  ++copy->length;
  copy->text[copy->length] = '\0';
  return position;
}

int editDelete(HistEntry* copy, int position, int key) {
  if (copy == nullptr || copy->length == 0) return position;
  if (key == 0x08) {
    --position;
    std::putchar('\b');
  }
  for (int i = position; i < copy->length - 1; ++i) {
    copy->text[i] = copy->text[i + 1];
    std::putchar(copy->text[i]);
  }
  std::putchar(' ');
  for (int i = position; i < copy->length; ++i) std::putchar('\b');
  --copy->length;
  copy->text[copy->length] = '\0';
  if (key != 0x08 && position == copy->length && position > 0) {
    std::putchar('\b');
    --position;
  }
  return position;
}

int editInsertMode(HistEntry* copy, int position) {
  g_insertEndedByEsc = false;
  for (;;) {
    std::fflush(stdout);
    int c = readKey();
    if (c < 0) return position;
    if (c == kEsc) {
      std::putchar('\b');
      if (position > 0) --position;
      g_insertEndedByEsc = true;
      return position;
    }
    if (c == '\r' || c == '\n') {
      unreadKey(c);
      return position;
    }
    if (c == 0x08) {
      if (position > 0) position = editDelete(copy, position, 0x08);
    } else if (printable(c)) {
      position = editInsert(copy, position, c);
    }
  }
}

namespace {

// The terminal echoed the ESC that ended the line (as "^[") and whatever was typed
// after it before the editor took the terminal raw (the rest of an arrow key): that
// echo goes too, or the editor would draw behind it.
void eraseEscEcho(const struct termios& lineModes) {
  if (!(lineModes.c_lflag & ECHO)) return;
  size_t columns = ((lineModes.c_lflag & ECHOCTL) ? 2 : 0) + typedAhead();
  for (size_t i = 0; i < columns; ++i) std::fputs("\b \b", stdout);
}

}  // namespace

int editLine(char* buffer, bool afterEsc) {
  g_cursor = nullptr;
  Editor ed;
  struct termios saved, raw;
  bool tty = ::tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
    if (afterEsc) eraseEscEcho(saved);
  }
  // 0: plain key; 1: after ESC; 2: after ESC [.
  int esc = afterEsc ? 1 : 0;
  for (;;) {
    std::fflush(stdout);
    int c = readKey();
    // The end of input accepts the line as it stands.
    if (c < 0 || c == '\r' || c == '\n') break;
    if (esc == 2) {
      esc = 0;
      switch (c) {
        case 'A': older(ed); break;
        case 'B': newer(ed); break;
        case 'C': right(ed); break;
        case 'D': left(ed); break;
        default: break;
      }
      continue;
    }
    if (esc == 1 && c == '[') {
      esc = 2;
      continue;
    }
    esc = 0;
    HistEntry* copy = ed.haveCopy ? &ed.copy : nullptr;
    switch (c) {
      case kEsc: esc = 1; break;
      case 'k': case 'K': older(ed); break;
      case 'j': case 'J': newer(ed); break;
      case 'h': case 'H': left(ed); break;
      case 'l': case 'L': right(ed); break;
      case 'a': case 'A':
        // After the character under the cursor; with none (nothing recalled, or every
        // character deleted) it inserts where the cursor is.
        if (copy != nullptr && ed.position < copy->length) {
          termRight(1);
          ++ed.position;
        }
        ed.position = editInsertMode(copy, ed.position);
        if (g_insertEndedByEsc) esc = 1;
        break;
      case 'i': case 'I':
        ed.position = editInsertMode(copy, ed.position);
        if (g_insertEndedByEsc) esc = 1;
        break;
      case 'x': case 'X': ed.position = editDelete(copy, ed.position, 0x7F); break;
      default: break;
    }
  }
  // The line modes come back before the line end, so it is a new line and not a move
  // down from where the cursor was.
  std::fflush(stdout);
  if (tty) ::tcsetattr(0, TCSANOW, &saved);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  if (ed.haveCopy && ed.copy.length > 0)
    std::memcpy(buffer, ed.copy.text, static_cast<size_t>(ed.copy.length) + 1);
  else
    std::strcpy(buffer, "\n");
  return static_cast<int>(std::strlen(buffer));
}

}  // namespace sh
