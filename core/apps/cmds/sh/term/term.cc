/*
 * Loads the terminal's capability strings once and sends them to standard output on request.
 * termInit fills the table, and the small operations look up their entry and pass it through emit,
 * or through counted when it takes a number. A capability the terminal lacks is null and its
 * operation sends nothing.
 */
#include "term/term.h"

#include <cstdio>
#include <cstdlib>
#include <termcap.h>
#include <termios.h>

namespace sh {
namespace {

// The capabilities the shell may need, in the order they are read.
enum Cap { cm, UPc, DO, LE, RI, ho, ll, cl, ce, cb, so, se, us, ue, mr, mb, md, mh, mk, me, kCaps };
// The order must match Cap, since termInit stores the string for kNames[i] in g_caps[i].
constexpr const char* kNames[kCaps] = {"cm", "UP", "DO", "LE", "RI", "ho", "ll", "cl", "ce", "cb",
                                       "so", "se", "us", "ue", "mr", "mb", "md", "mh", "mk", "me"};

// The table points into this buffer, so it has to live as long as the program.
char g_area[2048];
char* g_caps[kCaps];
int g_lines = 0, g_columns = 0;

int putOne(int c) { return std::putchar(c); }

int emit(const char* s) {
  if (s != nullptr) tputs(s, 1, putOne);
  return 0;
}

// A zero count must send nothing, because terminals such as xterm take a 0 parameter as 1. With
// "\E[%dD" and n = 3 this sends "\E[3D".
int counted(Cap c, int n) {
  if (n == 0 || g_caps[c] == nullptr) return 0;
  return emit(tgoto(g_caps[c], 0, n));
}

}  // namespace

int termInit() {
  const char* type = std::getenv("TERM");
  if (type == nullptr) type = "vt100";
  struct termios t;
  if (::tcgetattr(1, &t) == 0) ospeed = static_cast<short>(cfgetospeed(&t));
  if (tgetent(nullptr, type) != 1) return -1;
  g_lines = tgetnum(const_cast<char*>("li"));
  g_columns = tgetnum(const_cast<char*>("co"));
  char* area = g_area;
  // Each string is copied into the area; the library's static entry keeps the rest.
  if (char* pc = tgetstr(const_cast<char*>("pc"), &area)) PC = pc[0];
  BC = tgetstr(const_cast<char*>("bc"), &area);
  // UP and BC are globals that the library's tgoto uses; the counted "UP" string is kept apart as
  // UPc.
  UP = tgetstr(const_cast<char*>("up"), &area);
  for (int i = 0; i < kCaps; ++i) g_caps[i] = tgetstr(const_cast<char*>(kNames[i]), &area);
  return 0;
}

int termClear() { return emit(g_caps[cl]); }
int termClearEol() { return emit(g_caps[ce]); }
int termClearLine() {
  // Two halves make the whole line: from the cursor to the end, then back to the start.
  emit(g_caps[ce]);
  return emit(g_caps[cb]);
}
int termBold() { return emit(g_caps[md]); }
int termUnderline() { return emit(g_caps[us]); }
int termReverse() { return emit(g_caps[mr]); }
int termBlink() { return emit(g_caps[mb]); }
int termNormal() { return emit(g_caps[me]); }
int termLeft(int n) { return counted(LE, n); }
int termRight(int n) { return counted(RI, n); }
int termUp(int n) { return counted(UPc, n); }
int termDown(int n) { return counted(DO, n); }
int termMove(int column, int row) {
  if (g_caps[cm] == nullptr) return 0;
  return emit(tgoto(g_caps[cm], column, row));
}
int termHome() { return emit(g_caps[ho]); }
int termLastLine() { return emit(g_caps[ll]); }

}  // namespace sh
