// The interpreter's side of the device screen: 28 by 18 cells and a hidden
// text cursor. Every cell written goes on to the window's copy; this module
// knows nothing of windows beyond that.
#pragma once
#include <cstdint>

#include "device/screen_size.h"

struct TextScreen {
  uint16_t screen_cells[SCREEN_COLUMNS][SCREEN_ROWS];  // [column][row]; a code per cell
  int16_t cursor_x;  // column of the next character, 0..27
  int16_t cursor_y;  // row of the next character, 0..17
};

extern TextScreen text_screen;

// Writes the NUL-ended [text] at the cursor: one cell per byte, or per
// Shift_JIS double-byte character. Wraps eagerly and scrolls.
void put_text(const char* text);
// Has the window show what the writes since the last call changed, with one
// repaint request for them all: called at the end of every statement that
// writes the screen and before every wait (see flush_window_cells).
void flush_screen();
void new_line();
// To column 8, 16 or 24, or to the next row from column 20 on.
void next_tab_stop();
void scroll_up();
// Clamps into the screen.
void set_cursor(int column, int row);
void clear_screen();
