// The terminal capability layer over termcap: the user's terminal description, read
// once, and one small operation per effect.
#pragma once

namespace sh {

// 0, or -1 when the description can't be loaded (every capability then stays null).
int termInit();
int termClear();
int termClearEol();
int termClearLine();
int termBold();
int termUnderline();
int termReverse();
int termBlink();
int termNormal();
int termLeft(int n);
int termRight(int n);
int termUp(int n);
int termDown(int n);
int termMove(int column, int row);
int termHome();
int termLastLine();

}  // namespace sh
